/*
 * Checks how the interface tables become a state for eth0, eth1 and eth1.13, and how the
 * connection count is read from command output. States are compared as one text, which fixes their
 * order as well as their values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/bmc/network.h"
#include "runtime/failure.h"

namespace kestrun {
namespace {

/// "eth0:up eth1:down ..." in report order.
std::string states_text(const std::vector<InterfaceState>& states) {
    std::string text;
    for (const auto& [name, state] : states)
        text += (text.empty() ? "" : " ") + name + ":" + state;
    return text;
}

// Each row gives the names that have an address, then the up flags by name. Without an address an
// interface is "error" whatever its flag, as eth1 shows in the last row. With one, a false flag
// makes eth1 "down" but leaves eth1.13 "up". Other interfaces, such as lo, don't appear in the
// result.
TEST(InterfaceStates, FollowsAddressesAndUpFlags) {
    struct Case {
        const char* why;
        InterfaceTables tables;
        const char* expected;
    } const cases[] = {
        {"all present and up",
         {{"lo", "eth0", "eth1", "eth1.13"},
          {{"lo", true}, {"eth0", true}, {"eth1", true}, {"eth1.13", true}}},
         "eth0:up eth1:up eth1.13:up"},
        {"eth1 down",
         {{"eth0", "eth1", "eth1.13"}, {{"eth0", true}, {"eth1", false}, {"eth1.13", true}}},
         "eth0:up eth1:down eth1.13:up"},
        {"eth1.13 down but present stays up",
         {{"eth0", "eth1", "eth1.13"}, {{"eth0", true}, {"eth1", true}, {"eth1.13", false}}},
         "eth0:up eth1:up eth1.13:up"},
        {"eth0 listed without any address is an error",
         {{"eth1", "eth1.13"}, {{"eth0", true}, {"eth1", true}, {"eth1.13", true}}},
         "eth0:error eth1:up eth1.13:up"},
        {"eth0 with an address but no status is an error",
         {{"eth0", "eth1", "eth1.13"}, {{"eth1", true}, {"eth1.13", true}}},
         "eth0:error eth1:up eth1.13:up"},
        {"nothing at all", {{"lo"}, {{"lo", true}}}, "eth0:error eth1:error eth1.13:error"},
        {"names match exactly",
         {{"eth00", "eth1.130"}, {{"eth00", true}, {"eth1", true}, {"eth1.130", true}}},
         "eth0:error eth1:error eth1.13:error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(states_text(interface_states(c.tables)), c.expected);
    }
}

// Blanks around the number are accepted, but any other text beside it is not. The last bad value
// has twenty digits and exceeds a 64-bit integer, so it must fail rather than wrap or be cut to
// the largest value.
TEST(ConnCount, ReadsAnIntegerOrFails) {
    EXPECT_EQ(parse_conn_count("12"), 12);
    EXPECT_EQ(parse_conn_count(" 0\n"), 0);  // missing netstat: wc counts no line
    for (const char* bad : {"", "12 connections", "1.5", "twelve", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_conn_count(bad), Failure);
    }
}

}  // namespace
}  // namespace kestrun
