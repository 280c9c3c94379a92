/*
 * Checks how the BMC evaluations turn check results into one primary finding (section, code and
 * code_msg) and a list of report lines (bmc_msg). The evaluations write to a shared WorkingState,
 * so what one of them does with a finding depends on those that ran before it. The helpers build
 * inputs with fixed filler values, and the expected-line constants repeat those values, so the two
 * must change together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/bmc/bmc_report.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

VersionCheck version_check(const char* status, const char* version) {
    return {status, version};
}

// Takes the status before the uptime, as Docker prints them, while ContainerInfo is filled with
// the uptime first; swapping either order still compiles, as all four are texts.
ContainerInfo container(const char* name, const char* version, const char* status, const char* uptime) {
    return {name, version, uptime, status};
}

PingStats ping_stats() {
    return {"0%", {{"rtt_min", 0.045}, {"rtt_avg", 0.061}, {"rtt_max", 0.14}, {"rtt_mdev", 0.012}}};
}

// The 12 is the connection count, and it reappears in CONNECTIVITY_LINE.
NetworkCheck network_check(const char* eth0, const char* eth1, const char* eth1_13) {
    return {{{"eth0", eth0}, {"eth1", eth1}, {"eth1.13", eth1_13}}, ping_stats(), 12};
}

PerformanceCheck performance_check(double cpu, double mem, double disk) {
    return {cpu, mem, disk, "0.52 0.58 0.59", "2024-01-05 08:12:40"};
}

// Spells out ping_stats() and the 12 connections of network_check(), so it fits any check built
// there whose probe values are left alone.
const char* const CONNECTIVITY_LINE =
    "BMC network connectivity: loss: 0% rtt_min: 0.045 rtt_avg: 0.061 rtt_max: 0.14 "
    "rtt_mdev: 0.012,BMC concurrent connections: 12";

// Only the CPU figure varies; memory and disk must be 41.5 and 63.2 for this line to match. The
// figure is passed as text because the report prints 96.0 with its decimal.
std::string resource_line(const char* cpu) {
    return std::string("BMC-CPU ratio: %") + cpu +
           " (sum:%100),BMC memory ratio: %41.5,BMC hard disk ratio: %63.2,BMC load average: "
           "0.52 0.58 0.59,BMC system startup time: 2024-01-05 08:12:40";
}

/// The four evaluations in the inspection's order.
WorkingState evaluate(const VersionCheck& version, const std::vector<ContainerInfo>& containers,
                      const NetworkCheck& network, const PerformanceCheck& performance) {
    // The order of the calls decides which finding becomes primary.
    WorkingState state;
    report_version(version, state);
    report_process(containers, state);
    report_network(network, state);
    report_performance(performance, state);
    return state;
}

TEST(BMCReport, HealthyChassisGivesFourLinesAndNoFinding) {
    const WorkingState state =
        evaluate(version_check("", "V2.1_20231120_release"),
                 std::vector<ContainerInfo>({container("mariadb", "10.6", "Up", "3 days"),
                                             container("web", "2.4", "Up", "3 days (healthy)")}),
                 network_check("up", "up", "up"), performance_check(12.3, 41.5, 63.2));
    // An empty code means no finding, and the section then keeps its initial value.
    EXPECT_EQ(state.code, "");
    EXPECT_EQ(state.section, "inspect");
    EXPECT_EQ(join(state.bmc_msg, ","),
              "BMC system version: V2.1_20231120_release,"
              "BMC Process: mariadb:10.6 Up 3 days;web:2.4 Up 3 days (healthy)," +
                  std::string(CONNECTIVITY_LINE) + "," + resource_line("12.3"));
}

// The version is fine, so the restarting web container sets the primary finding, 105002. The eth1
// finding comes second and becomes a line of its own, ahead of the connectivity line. The CPU at
// 96.0 would be a finding if it came first, but here it leaves just the resource line.
TEST(BMCReport, FirstFindingIsPrimaryAndLaterOnesBecomeLinesOrAreDropped) {
    const WorkingState state =
        evaluate(version_check("", "V2.1_20231120_release"),
                 std::vector<ContainerInfo>({container("mariadb", "10.6", "Up", "3 days"),
                                             container("web", "2.4", "Restarting", "(1) 5 seconds ago")}),
                 network_check("up", "down", "up"), performance_check(96.0, 41.5, 63.2));
    EXPECT_EQ(state.section, "chk_process");
    EXPECT_EQ(state.code, "105002");
    EXPECT_EQ(state.code_msg,
              "BMC Process: web process exception,;Repair suggestion: restart the process and "
              "modify it to the correct configuration");
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(state.bmc_msg.size(), 5u);
    EXPECT_EQ(state.bmc_msg[0], "BMC system version: V2.1_20231120_release");
    // The healthy container keeps its place in the process line; the failing one is named in
    // code_msg alone.
    EXPECT_EQ(state.bmc_msg[1], "BMC Process: mariadb:10.6 Up 3 days");
    EXPECT_EQ(state.bmc_msg[2],
              "BMC network: eth1 exception. Current status is: down Repair suggestion: Try to "
              "restart the network");
    EXPECT_EQ(state.bmc_msg[3], CONNECTIVITY_LINE);
    EXPECT_EQ(state.bmc_msg[4], resource_line("96.0"));  // the CPU finding is dropped
}

// The version error takes the primary place with 105001, so the process and the interface findings
// both become lines. With no healthy container there is no line of running processes, which leaves
// four entries: process finding, interface finding, connectivity and resources.
TEST(BMCReport, FailedVersionLeavesNoVersionLineAndDemotesEveryLaterFinding) {
    const WorkingState state =
        evaluate(version_check("error", ""),
                 std::vector<ContainerInfo>({container("web", "2.4", "Exited", "(0) 1 hour ago")}),
                 network_check("up", "up", "error"), performance_check(99.0, 90.0, 90.0));
    EXPECT_EQ(state.section, "chk_version");
    EXPECT_EQ(state.code, "105001");
    EXPECT_EQ(state.code_msg,
              "BMC system version is abnormal. BMC system version: , Repair suggestion: Manual repair");
    ASSERT_EQ(state.bmc_msg.size(), 4u);
    EXPECT_EQ(state.bmc_msg[0],
              "BMC Process: web process exception,;Repair suggestion: restart the process and "
              "modify it to the correct configuration");
    EXPECT_EQ(state.bmc_msg[1],
              "BMC network: eth1.13 exception. Current status is: error Repair suggestion: "
              "Network failure, Manual repair");
    EXPECT_EQ(state.bmc_msg[2], CONNECTIVITY_LINE);
    // A prefix test, since resource_line() has memory at 41.5 and disk at 63.2, while both are
    // 90.0 here.
    EXPECT_EQ(state.bmc_msg[3].rfind("BMC-CPU ratio: %99.0 ", 0), 0u);
}

// Two failing interfaces make one finding: their sentences are joined by a comma in code_msg,
// neither is demoted to a line, and the suggestion differs between "down" and "error".
TEST(BMCReport, InterfaceFindingJoinsEveryFailingInterface) {
    WorkingState state;
    report_network(network_check("down", "error", "up"), state);
    EXPECT_EQ(state.section, "chk_network");
    EXPECT_EQ(state.code, "105003");
    EXPECT_EQ(state.code_msg,
              "BMC network: eth0 exception. Current status is: down Repair suggestion: Try to "
              "restart the network,BMC network: eth1 exception. Current status is: error Repair "
              "suggestion: Network failure, Manual repair");
    EXPECT_EQ(join(state.bmc_msg, ","), CONNECTIVITY_LINE);
}

// A default PingStats reads as 100% loss with zero times. Even that, together with no connections,
// sets no code: probe values are printed, not judged.
TEST(BMCReport, ProbeValuesAreOnlyReported) {
    NetworkCheck check = network_check("up", "up", "up");
    check.net_stats = PingStats{};
    check.conn_count = 0;
    WorkingState state;
    report_network(check, state);
    EXPECT_EQ(state.code, "");
    EXPECT_EQ(join(state.bmc_msg, ","),
              "BMC network connectivity: loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 "
              "rtt_mdev: 0.0,BMC concurrent connections: 0");
}

// net_stats holds either statistics or a FailureText, and the latter comes out as a thrown
// Failure. The interfaces are judged before that, so the code for eth0 is already in the state
// when the exception leaves, while no connectivity line has been added.
TEST(BMCReport, ProbeFailureFailsAfterTheInterfaceFinding) {
    NetworkCheck check = network_check("down", "up", "up");
    check.net_stats = FailureText{"cannot start /bin/sh"};
    WorkingState state;
    try {
        report_network(check, state);
        // Ends the test if nothing was thrown, so that the checks below run only on the failure
        // path.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "cannot start /bin/sh");
    }
    EXPECT_EQ(state.code, "105003");  // the report keeps this code on the failure path
    EXPECT_TRUE(state.bmc_msg.empty());
}

// The limits differ at the boundary: CPU at 95.0 is already a finding and 94.9 is not, while
// memory and disk at exactly 80.0 pass and 80.1 does not. Resources are tried in the order CPU,
// memory, disk, and the first one over its limit is the one named, so 96.0, 90.0, 90.0 mentions
// the CPU alone.
TEST(BMCReport, ResourceFindingNamesOnlyTheFirstResourceOverItsRate) {
    struct Case {
        double cpu, mem, disk;
        const char* finding;  // empty: none
    } const cases[] = {
        {94.9, 80.0, 80.0, ""},
        {95.0, 41.5, 63.2,
         "BMC system CPU utilization rate is more than 95% Repair suggestion: Manual repair"},
        {12.3, 80.1, 63.2,
         "BMC system MEM utilization rate is more than 80% Repair suggestion: Manual repair"},
        {12.3, 41.5, 80.1,
         "BMC system DISK utilization rate is more than 80% Repair suggestion: Manual repair"},
        {96.0, 90.0, 90.0,
         "BMC system CPU utilization rate is more than 95% Repair suggestion: Manual repair"},
        {12.3, 90.0, 90.0,
         "BMC system MEM utilization rate is more than 80% Repair suggestion: Manual repair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpu << " " << c.mem << " " << c.disk);
        WorkingState state;
        report_performance(performance_check(c.cpu, c.mem, c.disk), state);
        EXPECT_EQ(state.code_msg, c.finding);
        // Looks at the first character: an empty expected text means no code either.
        EXPECT_EQ(state.code, *c.finding ? "105004" : "");
        // The resource line is there with or without a finding.
        EXPECT_EQ(state.bmc_msg.size(), 1u);
    }
}

}  // namespace
}  // namespace kestrun
