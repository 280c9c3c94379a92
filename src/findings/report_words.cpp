/*
 * Builds the empty inspection report and recognises a record of that shape. Both functions use the
 * same key constants, but the check is looser than the frame: the time, the handling and the line
 * texts may be missing, and other text keys may be present.
 */
#include "findings/report_words.h"

#include <string>

#include <nlohmann/json.hpp>

#include "findings/codes.h"
#include "runtime/text.h"

namespace kestrun {

Record report_frame(std::time_t when, ReportLines lines) {
    Record message = Record::object();
    message[REPORT_TIME] = format_local_time(when);
    message[REPORT_ERRORLEVEL] = "";
    message[REPORT_REASON] = "";
    message[REPORT_HANDLE] = "";
    if (lines.bmc)
        message[REPORT_BMCINFO] = "";
    if (lines.card)
        message[REPORT_CARDINFO] = "";
    Record report = Record::object();
    report[REPORT_CODE] = std::string(SUCCESS_CODE);
    report[REPORT_MESSAGE] = std::move(message);
    return report;
}

bool is_report(const Record& record) {
    if (!record.is_object() || record.size() != 2 || !record.contains(REPORT_CODE) ||
        !record.contains(REPORT_MESSAGE))
        return false;
    // Indexing a const record requires the key to exist, so the contains checks above must come
    // first.
    const Record& message = record[REPORT_MESSAGE];
    if (!record[REPORT_CODE].is_string() || !message.is_object())
        return false;
    for (const auto& item : message.items())
        if (!item.value().is_string())
            return false;
    return message.contains(REPORT_ERRORLEVEL) && message.contains(REPORT_REASON);
}

}  // namespace kestrun
