/*
 * Feeds read_inspection the raw result of an inspection run and checks the SweepReport that comes
 * back: the JSON line to pass on, the fields taken from it and the outcome derived from them.
 * Valid reports must keep their own text and gain a location, while output that is no report must
 * be replaced by a failure report of the same shape, stamped with the start time passed in. The
 * last test covers the step before, building the shell command and the time bound of a run.
 */
#include <gtest/gtest.h>

#include <time.h>

#include "sweep/sweep.h"
#include "sweep/sweep_report.h"

namespace kestrun {
namespace {

constexpr std::time_t STARTED = 1765706400;  // any time: only its format is checked

// Formats in local time, so the expected text follows the time zone of the machine running the
// test. The result is 19 characters, which fits the buffer; strftime would leave its contents
// unspecified if it did not.
std::string time_text() {
    char text[32];
    struct tm local {};
    localtime_r(&STARTED, &local);
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(SweepReport, AReportStaysByteForByteWithItsLocationLast) {
    // As the inspection writes it: non-ASCII as UTF-8, escapes as the writer makes them.
    const std::string report =
        R"({"code": "305007", "message": {"time": "2026-12-14 09:10:57", "errorlevel": "Card", )"
        R"("reason": "Card EEPROM Tag22 Virtual IP error", "handle": "Manual repair", )"
        R"("cardinfo": "Card power status: on,café \"x\" \u0001 \t \\"}})";
    const SweepReport read = read_inspection("3_2", {0, report, 0, ""}, STARTED);
    EXPECT_EQ(read.line, report.substr(0, report.size() - 1) + R"(, "location": "3_2"})");
    EXPECT_EQ(read.location, "3_2");
    EXPECT_EQ(read.code, "305007");
    EXPECT_EQ(read.errorlevel, "Card");
    EXPECT_EQ(read.reason, "Card EEPROM Tag22 Virtual IP error");
    EXPECT_EQ(read.outcome(), SweepOutcome::finding);

    // A report of a failed inspection is still the inspection's own.
    const std::string failed =
        R"({"code": "100001", "message": {"time": "t", "errorlevel": "", "reason": "generate report err, msg: x", )"
        R"("handle": "", "bmcinfo": ""}})";
    const SweepReport bmc = read_inspection("bmc", {0, failed, 0, ""}, STARTED);
    EXPECT_EQ(bmc.line, failed.substr(0, failed.size() - 1) + R"(, "location": "bmc"})");
    EXPECT_EQ(bmc.outcome(), SweepOutcome::failed);

    // This message has no cardinfo key at all and is healthy, whereas the next test expects a card
    // whose cardinfo is present but empty to be unread.
    EXPECT_EQ(
        read_inspection(
            "1_1", {0, R"({"code": "100000", "message": {"errorlevel": "", "reason": ""}})", 0, ""}, STARTED)
            .outcome(),
        SweepOutcome::healthy);
}

TEST(SweepReport, AHealthyCodeWithoutTheCardsDataIsUnread) {
    // Puts the info text under the key that belongs to the location, bmcinfo or cardinfo. The text
    // goes into the JSON unescaped, so a case with a quote or backslash would have to escape it
    // itself.
    const auto outcome = [](const std::string& location, const std::string& code,
                            const std::string& cardinfo) {
        const std::string info = location == "bmc" ? "bmcinfo" : "cardinfo";
        const std::string line = R"({"code": ")" + code +
                                 R"(", "message": {"errorlevel": "", "reason": "", ")" + info + R"(": ")" +
                                 cardinfo + R"("}})";
        return read_inspection(location, {0, line, 0, ""}, STARTED).outcome();
    };
    struct Case {
        const char* what;
        std::string location, code, cardinfo;
        SweepOutcome want;
    } const cases[] = {
        {"read and well", "3_2", "100000", "Card power status: on,Card Agent connection status: OK",
         SweepOutcome::healthy},
        {"the bridge does not list it", "3_2", "100000", "adb device not exist", SweepOutcome::unread},
        {"another failure text", "3_2", "100000", "card output is not UTF-8", SweepOutcome::unread},
        {"no card lines at all", "3_2", "100000", "", SweepOutcome::unread},
        {"unread under a finding: the finding counts", "3_2", "105003",
         "adb device not exist,Card power status: on", SweepOutcome::finding},
        {"the BMC has no card lines", "bmc", "100000", "BMC system version: V2", SweepOutcome::healthy},
    };
    // The cases show the order of judgement: 105003 stays a finding even with unread card data,
    // and only code 100000 is then split by whether the text holds card lines. The BMC is exempt
    // from that split.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(c.location, c.code, c.cardinfo), c.want);
    }
}

TEST(SweepReport, NoReportBecomesAFailureInTheReportsShape) {
    struct Case {
        const char* what;
        std::string location;
        // Holds, in order, the exit status, the printed text, the limit in seconds when the sweep
        // stopped the run (otherwise 0), and the error when the command could not be started. A
        // negative status stands for a signal, so -9 reads as signal 9.
        InspectionOutput output;
        std::string reason;
    } const cases[] = {
        {"nothing printed", "3_2", {0, "", 0, ""}, "sweep: the inspection gave no report (exit status 0)"},
        {"an error text",
         "3_2",
         {1, R"("cannot read settings")", 0, ""},
         "sweep: the inspection gave no report (exit status 1): cannot read settings"},
        {"stopped by the sweep's limit",
         "bmc",
         {124, "", 125, ""},
         "sweep: the inspection did not end within 125 s"},
        {"ended by a signal", "3_2", {-9, "", 0, ""}, "sweep: the inspection was ended by signal 9"},
        {"not JSON",
         "3_2",
         {0, "Segmentation fault", 0, ""},
         "sweep: the inspection's output is not a report (exit status 0)"},
        {"a number where a text belongs: not written back in another form",
         "3_2",
         {0, R"({"code": 100000, "message": {"errorlevel": "", "reason": ""}})", 0, ""},
         "sweep: the inspection's output is not a report (exit status 0)"},
        {"a key too many",
         "3_2",
         {0, R"({"code": "100000", "message": {"errorlevel": "", "reason": ""}, "x": ""})", 0, ""},
         "sweep: the inspection's output is not a report (exit status 0)"},
        {"two lines",
         "3_2",
         {0, "{\"code\": \"1\", \"message\": {}}\n{}", 0, ""},
         "sweep: the inspection's output is not a report (exit status 0)"},
        {"could not be run",
         "3_2",
         {0, "", 0, "exec_cmd: cannot start /bin/sh: No such file"},
         "sweep: exec_cmd: cannot start /bin/sh: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SweepReport read = read_inspection(c.location, c.output, STARTED);
        EXPECT_EQ(read.code, "100001");
        EXPECT_EQ(read.outcome(), SweepOutcome::failed);
        // The wording depends on the output: a printed JSON string is decoded and added after the
        // exit status, so its quotes disappear, while other text that is not a report is left out
        // of the reason.
        EXPECT_EQ(read.reason, c.reason);
        const std::string info = c.location == "bmc" ? "bmcinfo" : "cardinfo";
        // The whole line is compared, so key order and spacing are part of the contract. The
        // reason is pasted in unescaped, which works because no expected reason holds a quote or
        // backslash.
        EXPECT_EQ(read.line, R"({"code": "100001", "message": {"time": ")" + time_text() +
                                 R"(", "errorlevel": "", "reason": ")" + c.reason + R"(", "handle": "", ")" +
                                 info + R"(": ""}, "location": ")" + c.location + R"("})");
    }
}

TEST(SweepReport, InspectionCommandAndBound) {
    const std::string binary = "/opt/kest run/kestrun";
    // Without a card slot the mode is dropped, so "vip" does not appear. The path is quoted
    // because its space would otherwise split it into two shell words.
    EXPECT_EQ(inspection_command(binary, std::nullopt, "vip"), "'/opt/kest run/kestrun' inspect");
    EXPECT_EQ(inspection_command(binary, CardSlot{3, 2}, std::nullopt),
              "'/opt/kest run/kestrun' inspect --bmc 0 --l 3_2");
    // The mode is one word whatever it holds, and never read as an option of its own.
    EXPECT_EQ(inspection_command("/k", CardSlot{12, 5}, "-x; rm"),
              "/k inspect --bmc 0 --l 12_5 '--mode=-x; rm'");
    EXPECT_EQ(inspection_command("/k", CardSlot{1, 1}, "online"), "/k inspect --bmc 0 --l 1_1 --mode=online");

    // Zero stays zero, while 120 gains 5 seconds and becomes 125, the same limit that the stopped
    // case above reports.
    EXPECT_EQ(inspection_bound(0), 0);
    EXPECT_EQ(inspection_bound(120), 125);
}

}  // namespace
}  // namespace kestrun
