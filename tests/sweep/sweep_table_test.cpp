/*
 * Passes reports to table_lines and compares the finished text rows: a header, one row per report,
 * then the count line. The tests fix the row order, the mark in front of each row, and how a
 * reason is cleaned and cut to the table width. The progress and count texts are checked on their
 * own at the end.
 */
#include <gtest/gtest.h>

#include "sweep/sweep_table.h"

namespace kestrun {
namespace {

SweepReport report(std::string location, std::string code, std::string level = "", std::string reason = "") {
    SweepReport r;
    r.location = std::move(location);
    r.code = std::move(code);
    r.errorlevel = std::move(level);
    r.reason = std::move(reason);
    return r;
}

// Counts UTF-8 characters by skipping continuation bytes, which have the form 10xxxxxx. For
// example é is the bytes C3 A9 and counts once, so the width check is not thrown off by non-ASCII
// text.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

TEST(SweepTable, HealthyRowsPlainSickRowsMarkedNextToTheCount) {
    std::vector<SweepReport> reports{
        report("bmc", "100000"),
        report("1_1", "302001", "Card", "Card power status: off"),
        report("1_2", "100000"),
        report("12_5", "100001", "", "sweep: the inspection did not end within 125 s"),
        report("2_1", "100000"),
    };
    reports[4].cardinfo = "adb device not exist";
    // Healthy 1_2 moves ahead of 1_1, although it comes later in the input, so the marked rows end
    // up beside the count. Healthy rows end after the code with no trailing spaces.
    const std::vector<std::string> want{
        "  LOCATION  CODE    LEVEL REASON",
        "  bmc       100000",
        "  1_2       100000",
        "! 1_1       302001  Card  Card power status: off",
        "! 12_5      100001        sweep: the inspection did not end within 125 s",
        "? 2_1       100000        card data not read: adb device not exist",
        "2 healthy, 1 with findings, 1 failed, 1 unread",
    };
    EXPECT_EQ(table_lines(reports), want);
}

TEST(SweepTable, ReasonsAreCutToFitAndShowNoControlCharacters) {
    const std::string long_reason =
        "BMC network connectivity: loss: 100% Repair suggestion: check the uplink of the chassis and its "
        "cabling "
        "and then the rest";
    // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
    // and the 1 of "1m" would become part of it.
    const auto lines = table_lines({report("bmc", "105003", "Farm", long_reason),
                                    report("3_2", "305002", "Card",
                                           "bad\x1b[2Jtext\r\n\xc2\x9b"
                                           "1m end é"),
                                    report("3_3", "305002", "Card", "\xff broken utf-8")});
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_LE(characters(line), TABLE_WIDTH);
        for (unsigned char c : line)
            EXPECT_TRUE(c >= 0x20 && c != 0x7F);
        // The byte check above cannot catch this one: both bytes are over 0x7F, and together they
        // encode the control character U+009B.
        EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);  // the C1 escape introducer
    }
    // The columns before the reason take 26 characters; 50 characters of the reason and three dots
    // bring the row to 79.
    EXPECT_EQ(lines[1], "! bmc       105003  Farm  BMC network connectivity: loss: 100% Repair sugges...");
    // Each control character becomes one space, so \r, \n and the two-byte C1 character leave
    // three spaces, while é is kept.
    EXPECT_EQ(lines[2], "! 3_2       305002  Card  bad [2Jtext   1m end é");
    EXPECT_EQ(lines[3], "! 3_3       305002  Card    broken utf-8");
    EXPECT_EQ(lines[4], "0 healthy, 3 with findings, 0 failed, 0 unread");
}

TEST(SweepTable, ProgressAndCount) {
    EXPECT_EQ(progress_text(23, 60, 2, 14), "cards 23/60 \u00b7 2 findings \u00b7 14 s");
    EXPECT_EQ(progress_text(0, 60, 1, 0), "cards 0/60 \u00b7 1 finding \u00b7 0 s");
    EXPECT_EQ(count_line({57, 2, 0, 1}), "57 healthy, 2 with findings, 0 failed, 1 unread");
}

}  // namespace
}  // namespace kestrun
