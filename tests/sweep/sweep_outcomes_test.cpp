/*
 * Builds sweep reports in memory and checks that count_reports sorts them by outcome, using both
 * code and cardinfo, and that the progress and count lines are worded exactly.
 */
#include <gtest/gtest.h>

#include "sweep/progress_line.h"
#include "sweep/sweep_outcomes.h"

namespace kestrun {
namespace {

SweepReport report_of(std::string location, std::string code) {
    SweepReport r;
    r.location = std::move(location);
    r.code = std::move(code);
    return r;
}

TEST(SweepOutcomes, ProgressAndCount) {
    EXPECT_EQ(cards_text(23, 60, 2, 14), "cards 23/60 \u00b7 2 not healthy \u00b7 14 s");
    EXPECT_EQ(count_line({57, 2, 0, 1}), "57 healthy, 2 with findings, 0 failed, 1 unread");

    std::vector<SweepReport> reports{report_of("bmc", "105006"), report_of("1_1", "100000"),
                                     report_of("1_2", "100001"), report_of("2_1", "100000"),
                                     report_of("2_2", "100000"), report_of("3_1", "201001")};
    // With code 100000 on both, the cardinfo text alone makes 2_1 unread and 2_2 healthy; 1_1
    // never has cardinfo set and still counts as healthy.
    reports[3].cardinfo = "adb device not exist";
    reports[4].cardinfo = "Card power status: on";
    const SweepCount count = count_reports(reports);
    EXPECT_EQ(count_line(count), "2 healthy, 2 with findings, 1 failed, 1 unread");
}

}  // namespace
}  // namespace kestrun
