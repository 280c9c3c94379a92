#include "sweep/sweep_report.h"

#include <nlohmann/json.hpp>

#include "findings/codes.h"
#include "findings/report_words.h"
#include "runtime/json_writer.h"
#include "runtime/record.h"

namespace kestrun {

namespace {

std::string why_no_report(const InspectionOutput& output, const Record& parsed) {
    // The order matters: a run that hit the limit may also carry a signal status, and with
    // stopped_after 60 and exit_status -9 the reason names the 60 s, not signal 9.
    if (!output.run_failure.empty())
        return "sweep: " + output.run_failure;
    if (output.stopped_after != 0)
        return "sweep: the inspection did not end within " + std::to_string(output.stopped_after) + " s";
    if (output.exit_status < 0)
        return "sweep: the inspection was ended by signal " + std::to_string(-output.exit_status);
    const std::string status = " (exit status " + std::to_string(output.exit_status) + ")";
    // Output that is a single JSON string is taken as the inspection's error text and quoted in
    // the reason.
    if (parsed.is_string())
        return "sweep: the inspection gave no report" + status + ": " + parsed.get<std::string>();
    if (output.stdout_text.empty())
        return "sweep: the inspection gave no report" + status;
    return "sweep: the inspection's output is not a report" + status;
}

/// A report of code 100001 in the inspection's own shape, for an inspection that left
/// none: the BMC's carries "bmcinfo", a card's "cardinfo", both empty.
Record stand_in_report(const std::string& location, const std::string& reason, std::time_t started) {
    const bool bmc = location == BMC_LOCATION;
    Record report = report_frame(started, {bmc, !bmc});
    report[REPORT_CODE] = std::string(EXCEPTION_CODE);
    report[REPORT_MESSAGE][REPORT_REASON] = reason;
    return report;
}

}  // namespace

SweepOutcome SweepReport::outcome() const {
    if (code == SUCCESS_CODE)
        return card_unread() ? SweepOutcome::unread : SweepOutcome::healthy;
    if (code == EXCEPTION_CODE)
        return SweepOutcome::failed;
    return SweepOutcome::finding;
}

bool SweepReport::card_unread() const {
    // A report without cardinfo, such as the BMC's, is never unread.
    return code == SUCCESS_CODE && cardinfo && !cardinfo->starts_with(CARD_POWER_LINE);
}

SweepReport read_inspection(const std::string& location, const InspectionOutput& output,
                            std::time_t started) {
    // With exceptions off, unparsable text gives a discarded value, which the checks below handle
    // like any other non-report.
    Record report = Record::parse(output.stdout_text, nullptr, false);
    if (output.stopped_after != 0 || !output.run_failure.empty() || !is_report(report))
        report = stand_in_report(location, why_no_report(output, report), started);
    report["location"] = location;

    SweepReport result;
    result.location = location;
    const Record& message = report[REPORT_MESSAGE];
    result.code = report[REPORT_CODE].get<std::string>();
    result.errorlevel = message[REPORT_ERRORLEVEL].get<std::string>();
    result.reason = message[REPORT_REASON].get<std::string>();
    if (message.contains(REPORT_CARDINFO))
        result.cardinfo = message[REPORT_CARDINFO].get<std::string>();
    result.line = to_json(report);
    result.duration_seconds = output.seconds;
    return result;
}

}  // namespace kestrun
