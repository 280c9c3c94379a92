/*
 * Checks where report_switch puts a finding: it becomes the primary result of a WorkingState that
 * has none, and otherwise the last BMC line. An empty finding changes neither.
 */
#include "checks/switch/switch_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrun {
namespace {

using Names = std::vector<std::string>;

TEST(SwitchReport, FindingOrLastBmcLine) {
    WorkingState empty;
    report_switch("", empty);
    EXPECT_FALSE(empty.has_primary());
    EXPECT_TRUE(empty.bmc_msg.empty());

    WorkingState first;
    report_switch("Switch Process Error: nsm", first);
    EXPECT_EQ(first.section, "chk_switch");
    EXPECT_EQ(first.code, "105006");
    EXPECT_EQ(first.code_msg, "Switch Process Error: nsm Repair suggestion: Manual repair");
    EXPECT_TRUE(first.bmc_msg.empty());

    // The earlier offer keeps its code, and the finding is appended after the existing line,
    // without the repair suggestion.
    WorkingState taken;
    taken.offer("chk_version", "105001", "old");
    taken.bmc_msg = {"resource line"};
    report_switch("Switch Process Error: nsm", taken);
    EXPECT_EQ(taken.code, "105001");
    EXPECT_EQ(taken.bmc_msg, (Names{"resource line", "Switch Process Error: nsm"}));
}

}  // namespace
}  // namespace kestrun
