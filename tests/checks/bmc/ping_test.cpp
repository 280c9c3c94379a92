/*
 * Checks how ping output becomes loss and round-trip figures, first from fixed text and then
 * through a child process. The table feeds output to get_ping_data and compares the
 * format_ping_stats text of the result, so parser and formatter are judged together. The NetCheck
 * tests call net_check with the fake ping, which is found through PATH and therefore has to be in
 * place before the call. In both halves, 100% loss with zero times is the result when nothing
 * usable was read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "checks/bmc/ping.h"
#include "runtime/json_writer.h"
#include "support/env_var.h"

namespace kestrun {
namespace {

// The maximum is written as 0.140 but expected as 0.14, because the times are held as numbers and
// lose trailing zeros when printed.
const char* const FOUR_FIELDS =
    "PING host (1.2.3.4) 56(84) bytes of data.\n\n--- host ping statistics ---\n"
    "100 packets transmitted, 100 received, 0% packet loss, time 1003ms\n"
    "rtt min/avg/max/mdev = 0.045/0.061/0.140/0.012 ms\n";

// A summary counts only when its header names the whole target: "hos" does not match the header of
// "host" and gets the defaults. Names pair with values by position, and a bad value ends the
// pairing: 1/x/3/4 sets rtt_min to 1.0 and leaves the rest at 0.0, although 3 and 4 are readable.
TEST(PingData, ReadsSummaries) {
    struct Case {
        const char* name;
        std::string output;
        const char* target;
        const char* expected;  // format_ping_stats of the result
    } const cases[] = {
        {"four fields", FOUR_FIELDS, "host",
         "loss: 0% rtt_min: 0.045 rtt_avg: 0.061 rtt_max: 0.14 rtt_mdev: 0.012"},
        {"three fields",
         "--- host ping statistics ---\n100 packets transmitted, 100 packets received, 0% packet loss\n"
         "round-trip min/avg/max = 0.045/0.061/0.140 ms\n",
         "host", "loss: 0% rtt_min: 0.045 rtt_avg: 0.061 rtt_max: 0.14 rtt_mdev: 0.0"},
        {"other target", FOUR_FIELDS, "hos",
         "loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0"},
        {"no marker", "ping: unknown host", "host",
         "loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0"},
        {"no time line: loss not read either",
         "--- host ping statistics ---\n100 packets transmitted, 0 received, 100% packet loss\n", "host",
         "loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0"},
        {"last summary wins",
         std::string(
             "--- host ping statistics ---\n1 packets transmitted, 0 received, 100% packet loss\nx\n") +
             FOUR_FIELDS,
         "host", "loss: 0% rtt_min: 0.045 rtt_avg: 0.061 rtt_max: 0.14 rtt_mdev: 0.012"},
        {"extra field added after mdev",
         "--- host ping statistics ---\n1 packets transmitted, 1 received, 0% packet loss\nrtt min/avg/ewma "
         "= 1/2/3 ms\n",
         "host", "loss: 0% rtt_min: 1.0 rtt_avg: 2.0 rtt_max: 0.0 rtt_mdev: 0.0 rtt_ewma: 3.0"},
        {"fewer values than names",
         "--- host ping statistics ---\n1 packets transmitted, 1 received, 0% packet loss\nrtt "
         "min/avg/max/mdev = 1/2/3 ms\n",
         "host", "loss: 0% rtt_min: 1.0 rtt_avg: 2.0 rtt_max: 3.0 rtt_mdev: 0.0"},
        {"bad value stops the reading",
         "--- host ping statistics ---\n1 packets transmitted, 1 received, 5% packet loss\nrtt "
         "min/avg/max/mdev = 1/x/3/4 ms\n",
         "host", "loss: 5% rtt_min: 1.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0"},
        {"two equals signs keep the loss",
         "--- host ping statistics ---\n1 packets transmitted, 1 received, 5% packet loss\nrtt a = b = 1 "
         "ms\n",
         "host", "loss: 5% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_ping_stats(get_ping_data(c.output, c.target)), c.expected);
    }
}

/// The fake ping of tests/fakes comes first on PATH.
std::string fakes_first() {
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is unset, and a string must not be built from null, hence the
    // empty fallback. The old PATH stays behind the fakes so that other programs are still found.
    return std::string(KESTRUN_TEST_FAKES) + ":" + (path ? path : "");
}

class NetCheck : public ::testing::Test {
private:
    // A fixture member is built before the test body runs, so net_check already sees the changed
    // PATH.
    testing::EnvVar path_{"PATH", fakes_first()};
};

TEST_F(NetCheck, ExitStatusDecides) {
    const auto ok = net_check("ok.test");
    ASSERT_FALSE(failed(ok));
    EXPECT_EQ(format_ping_stats(std::get<PingStats>(ok)),
              "loss: 0% rtt_min: 0.045 rtt_avg: 0.061 rtt_max: 0.14 rtt_mdev: 0.012");

    // A nonzero exit gives the defaults even with a complete summary in the output.
    for (const char* target : {"partial.test", "unknown.test"}) {
        const auto result = net_check(target);
        ASSERT_FALSE(failed(result));
        EXPECT_EQ(std::get<PingStats>(result), PingStats{}) << target;
    }
}

TEST_F(NetCheck, PassesTheProbeOptions) {
    // ping -i 0.01 -c 100 -q -w 2 args.test: eight words reach ping.
    const auto result = net_check("args.test");
    ASSERT_FALSE(failed(result));
    // The count comes back as the first round-trip value, since the result carries nothing but
    // ping figures.
    EXPECT_EQ(std::get<PingStats>(result).rtt.front().second, 8.0);
}

}  // namespace
}  // namespace kestrun
