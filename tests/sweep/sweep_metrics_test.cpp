/*
 * Checks the metrics text of a sweep in the Prometheus exposition format. The reports are made by
 * read_inspection from a JSON line, the same way an inspection's output is read, and metrics_text
 * turns them and the sweep's end time, duration and card count into samples. One test pins the
 * whole text, so a changed name, label, order or rounding shows up; the other two look for single
 * samples.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweep/sweep_metrics.h"
#include "sweep/sweep_report.h"

namespace kestrun {
namespace {

// The code and info are pasted into the JSON as they are, so they must hold no quotes or
// backslashes.
SweepReport report(const std::string& location, const std::string& code, const std::string& info,
                   double seconds) {
    // The BMC's data has a key of its own; a card's info under it would not be a card's report.
    const std::string key = location == BMC_LOCATION ? "bmcinfo" : "cardinfo";
    const std::string line = R"({"code": ")" + code + R"(", "message": {"errorlevel": "", "reason": "r", ")" +
                             key + R"(": ")" + info + R"("}})";
    InspectionOutput output{0, line, 0, "", seconds};
    return read_inspection(location, output, 0);
}

TEST(SweepMetrics, TheWholeTextOfASmallSweep) {
    // One location for each outcome: the BMC and 1_1 healthy, 2_4 a finding, 5_1 unread, 6_1
    // failed.
    const std::vector<SweepReport> reports = {
        report("bmc", "100000", "BMC system version: V2", 6.7004),
        report("1_1", "100000",
               "Card power status: on,Card online connection status: loss: 0% rtt_min: 1.0,Card Agent "
               "connection status: OK,Card System version: v,Card Flash ratio: %45.0,Card Memory ratio: "
               "%57.0,Card CPU ratio: %52.0 (sum:%800)",
               10.5),
        report("2_4", "302001", "", 3.25),
        report("5_1", "100000", "adb device not exist", 0.4),
        // An inspection that left no report: the sweep's stand-in.
        read_inspection("6_1", {0, "", 125, "", 125.0}, 0),
    };
    // Percentages become shares from 0 to 1. The CPU's 52.0 is out of a sum of 800, so it gives
    // 0.065, not 0.52; memory's 57.0 gives 0.57. Seconds are rounded to three decimals: 6.7004
    // becomes 6.7 and 61.23449 becomes 61.234. Card 5_1 has code 100000 but healthy 0, as its data
    // was not read. A value a card did not report has no sample instead of a false 0, so 2_4 and
    // 6_1 are missing from the card metrics. The version is the program's own, so a new one
    // changes this text too.
    const std::string want =
        R"(# HELP kestrun_location_healthy 1 when the location's report is healthy (code 100000, a card's data read), else 0.
# TYPE kestrun_location_healthy gauge
kestrun_location_healthy{location="bmc"} 1
kestrun_location_healthy{location="1_1",node="1",card="1"} 1
kestrun_location_healthy{location="2_4",node="2",card="4"} 0
kestrun_location_healthy{location="5_1",node="5",card="1"} 0
kestrun_location_healthy{location="6_1",node="6",card="1"} 0
# HELP kestrun_location_result_code Result code of the location's report (100000 healthy, 100001 the inspection failed).
# TYPE kestrun_location_result_code gauge
kestrun_location_result_code{location="bmc"} 100000
kestrun_location_result_code{location="1_1",node="1",card="1"} 100000
kestrun_location_result_code{location="2_4",node="2",card="4"} 302001
kestrun_location_result_code{location="5_1",node="5",card="1"} 100000
kestrun_location_result_code{location="6_1",node="6",card="1"} 100001
# HELP kestrun_inspection_duration_seconds How long the location's inspection took.
# TYPE kestrun_inspection_duration_seconds gauge
kestrun_inspection_duration_seconds{location="bmc"} 6.7
kestrun_inspection_duration_seconds{location="1_1",node="1",card="1"} 10.5
kestrun_inspection_duration_seconds{location="2_4",node="2",card="4"} 3.25
kestrun_inspection_duration_seconds{location="5_1",node="5",card="1"} 0.4
kestrun_inspection_duration_seconds{location="6_1",node="6",card="1"} 125.0
# HELP kestrun_card_cpu_ratio Busy share of the card's CPU, all its cores together (0 to 1).
# TYPE kestrun_card_cpu_ratio gauge
kestrun_card_cpu_ratio{location="1_1",node="1",card="1"} 0.065
# HELP kestrun_card_memory_ratio Share of the card's memory in use (0 to 1).
# TYPE kestrun_card_memory_ratio gauge
kestrun_card_memory_ratio{location="1_1",node="1",card="1"} 0.57
# HELP kestrun_card_flash_ratio Share of the card's /data storage in use (0 to 1).
# TYPE kestrun_card_flash_ratio gauge
kestrun_card_flash_ratio{location="1_1",node="1",card="1"} 0.45
# HELP kestrun_card_ping_loss_ratio Share of echoes lost by the card's ping (its virtual IP, or the internet from the card in online mode).
# TYPE kestrun_card_ping_loss_ratio gauge
kestrun_card_ping_loss_ratio{location="1_1",node="1",card="1"} 0.0
# HELP kestrun_card_agent_answered 1 when the card's agent accepted a connection on its port, else 0.
# TYPE kestrun_card_agent_answered gauge
kestrun_card_agent_answered{location="1_1",node="1",card="1"} 1.0
# HELP kestrun_card_data_read 1 when the debug bridge gave the card's data, 0 when it did not.
# TYPE kestrun_card_data_read gauge
kestrun_card_data_read{location="1_1",node="1",card="1"} 1.0
kestrun_card_data_read{location="5_1",node="5",card="1"} 0.0
# HELP kestrun_node_healthy 0 while a cause shared by the node's cards holds (the cause label names it), else 1.
# TYPE kestrun_node_healthy gauge
kestrun_node_healthy{node="1",cause="none"} 1
kestrun_node_healthy{node="2",cause="none"} 1
kestrun_node_healthy{node="5",cause="none"} 1
kestrun_node_healthy{node="6",cause="none"} 1
# HELP kestrun_chassis_healthy 0 while a cause shared by the chassis's cards holds (the cause label names it), else 1.
# TYPE kestrun_chassis_healthy gauge
kestrun_chassis_healthy{cause="none"} 1
# HELP kestrun_sweep_locations Locations of the last sweep by outcome.
# TYPE kestrun_sweep_locations gauge
kestrun_sweep_locations{outcome="healthy"} 2
kestrun_sweep_locations{outcome="finding"} 1
kestrun_sweep_locations{outcome="failed"} 1
kestrun_sweep_locations{outcome="unread"} 1
# HELP kestrun_sweep_end_timestamp_seconds When the last sweep ended, in Unix seconds.
# TYPE kestrun_sweep_end_timestamp_seconds gauge
kestrun_sweep_end_timestamp_seconds 1765706400
# HELP kestrun_sweep_duration_seconds How long the last sweep took.
# TYPE kestrun_sweep_duration_seconds gauge
kestrun_sweep_duration_seconds 61.234
# HELP kestrun_sweep_cards Cards the last sweep found in the chassis.
# TYPE kestrun_sweep_cards gauge
kestrun_sweep_cards 4
# HELP kestrun_build_info The version of kestrun that ran the sweep.
# TYPE kestrun_build_info gauge
kestrun_build_info{version="v1.8.1"} 1
)";
    // The 4 is the number of cards as passed in; the BMC is not among them.
    EXPECT_EQ(metrics_text(reports, {1765706400, 61.23449, 4}), want);
}

TEST(SweepMetrics, ANodeWhoseCardsAreAllOffNamesItsCause) {
    // Both cards of node 3 are off, which gives it a cause. Card 4_1 is not off, so node 4 and the
    // chassis stay at "none".
    const std::vector<SweepReport> reports = {
        report("bmc", "100000", "", 1.0), report("3_1", "302001", "", 1.0), report("3_2", "302001", "", 1.0),
        report("4_1", "100000", "", 1.0)};
    const std::string text = metrics_text(reports, {0, 0.0, 3});
    // Each sample ends with its line break, so the value is matched whole and not as the start of
    // a longer one.
    for (const char* sample : {"kestrun_node_healthy{node=\"3\",cause=\"powered_off\"} 0\n",
                               "kestrun_node_healthy{node=\"4\",cause=\"none\"} 1\n",
                               "kestrun_chassis_healthy{cause=\"none\"} 1\n"})
        EXPECT_NE(text.find(sample), std::string::npos) << sample << text;
}

TEST(SweepMetrics, ACodeThatIsNoNumberHasNoSample) {
    // "30500x" starts with digits but is no number; a sample made of its first part would state a
    // code that was never reported.
    const std::string text = metrics_text({report("3_2", "30500x", "", 1.0)}, {0, 0.0, 1});
    // The brace limits the search to samples, since HELP and TYPE lines name the metric without
    // one.
    EXPECT_EQ(text.find("kestrun_location_result_code{"), std::string::npos) << text;
    // The location is still counted as not healthy, so an unreadable code does not hide it.
    EXPECT_NE(text.find("kestrun_location_healthy{location=\"3_2\",node=\"3\",card=\"2\"} 0\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kestrun
