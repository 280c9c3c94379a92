#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checks/card/card_check.h"
#include "checks/switch/loopback_peer.h"
#include "runtime/failure.h"
#include "runtime/settings.h"

namespace kestrun {
namespace {

const std::string NODE_QUERY = "timeout 3 /usr/local/bin/android_util status 3 2>&1";
const std::string CARD_QUERY = "timeout 3 /usr/local/bin/android_util status 3 2 2>&1";
const std::string DEVICES = "adb_vc devices | grep \"\\-3-2\"";

TEST(CardPower, CardLevelAnswer) {
    struct Case {
        const char* output;
        CardStatus expected;
    } const cases[] = {
        {"card 3-2 status: power on", {"on", ""}},
        {"card 3-2 status: power off", {"off", ""}},
        {"card 3-2 not present", {"off", ""}},
        {"", {"off", ""}},  // nothing within the time limit
        {"busid 0x23: power on", {"error", "0x23 or 0x70"}},
        {"power off, then power on", {"on", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(card_power_status(c.output), c.expected);
    }
}

/// The chassis as the card step meets it: power answers, the BMC's ping, the agent port
/// and the bridge, each recorded.
struct FakeChassis {
    std::map<std::string, std::string> answers{{NODE_QUERY, "node 3 present"},
                                               {CARD_QUERY, "card 3-2 status: power on"}};
    Guarded<PingStats> bmc_ping = PingStats{"0%", {{"rtt_min", 1.0}}};
    bool agent = true;
    std::vector<std::string> calls;

    CardEdges edges() {
        CardEdges edges;
        edges.run = [this](const std::string& command) {
            calls.push_back(command);
            const auto found = answers.find(command);
            return found == answers.end() ? CmdResult{1, "", ""} : CmdResult{0, found->second, ""};
        };
        edges.ping = [this](const std::string& target) {
            calls.push_back("ping " + target);
            return bmc_ping;
        };
        edges.agent_listens = [this](const std::string& host) {
            calls.push_back("agent " + host);
            return agent;
        };
        return edges;
    }

    /// A card the bridge reaches; its own ping of the ping host loses nothing.
    void add_bridge() {
        const std::string prefix = "adb_vc -s VC1 shell \"";
        const std::string host = settings().ping_host;
        answers[DEVICES] = "VC1\tdevice slot:vc-3-2";
        answers[prefix + "timeout 3 ping -i 0.01 -c 100 -q -w 2 " + host + "\""] =
            "--- " + host +
            " ping statistics ---\n9 packets transmitted, 9 received, 0% packet loss\nrtt min = 7 ms";
    }
};

const CardContext ONLINE{3, 2, "5.5.13.112", true};
const CardContext VIRTUAL_IP{3, 2, "5.5.13.112", false};

TEST(ChkCard, CardThatIsNotOnIsOnlyAskedForItsPower) {
    FakeChassis off;
    off.answers[CARD_QUERY] = "card 3-2 status: power off";
    const CardCheck check = chk_card(ONLINE, off.edges());
    EXPECT_EQ(check.card_status, (CardStatus{"off", ""}));
    EXPECT_FALSE(check.reach.has_value());
    EXPECT_EQ(off.calls, (std::vector<std::string>{NODE_QUERY, CARD_QUERY}));

    // A bus fault on the node: the card is not asked and the board is at fault.
    FakeChassis bus;
    bus.answers[NODE_QUERY] = "i2c busid 3 error";
    const CardCheck bus_check = chk_card(ONLINE, bus.edges());
    EXPECT_EQ(bus_check.card_status, (CardStatus{"error", "0x23 or 0x70"}));
    EXPECT_FALSE(bus_check.reach.has_value());
    EXPECT_EQ(bus.calls, std::vector<std::string>{NODE_QUERY});
}

TEST(ChkCard, OnlineModeTakesTheCardsOwnPing) {
    FakeChassis chassis;
    chassis.add_bridge();
    const CardCheck check = chk_card(ONLINE, chassis.edges());
    ASSERT_TRUE(check.reach.has_value());
    EXPECT_TRUE(check.reach->agent_status);
    EXPECT_EQ(check.reach->card_net_stats,
              (PingStats{"0%", {{"rtt_min", 7.0}, {"rtt_avg", 0.0}, {"rtt_max", 0.0}, {"rtt_mdev", 0.0}}}));
    ASSERT_FALSE(failed(check.reach->card_info));
    EXPECT_FALSE(std::get<CardData>(check.reach->card_info).ping.has_value());
    EXPECT_EQ(
        std::vector<std::string>(chassis.calls.begin(), chassis.calls.begin() + 5),
        (std::vector<std::string>{NODE_QUERY, CARD_QUERY, "ping 5.5.13.112", "agent 5.5.13.112", DEVICES}));
}

TEST(ChkCard, VirtualIpModeAndUncollectedDataKeepTheBmcPing) {
    FakeChassis chassis;
    chassis.add_bridge();
    chassis.agent = false;
    const CardCheck check = chk_card(VIRTUAL_IP, chassis.edges());
    EXPECT_FALSE(check.reach->agent_status);
    EXPECT_EQ(check.reach->card_net_stats, std::get<PingStats>(chassis.bmc_ping));

    FakeChassis no_bridge;
    const CardCheck online = chk_card(ONLINE, no_bridge.edges());
    EXPECT_EQ(online.reach->card_info, Guarded<CardData>("adb device not exist"));
    EXPECT_EQ(online.reach->card_net_stats, std::get<PingStats>(no_bridge.bmc_ping));
}

TEST(ChkCard, EveryPingLostSkipsTheAgentProbe) {
    FakeChassis chassis;
    chassis.bmc_ping = PingStats{};
    chassis.agent = false;
    const CardCheck check = chk_card(VIRTUAL_IP, chassis.edges());
    EXPECT_TRUE(check.reach->agent_status);
    for (const std::string& call : chassis.calls)
        EXPECT_NE(call.rfind("agent", 0), 0u) << call;
}

TEST(ChkCard, AFailedPingProbeIsAFailure) {
    FakeChassis chassis;
    chassis.bmc_ping = std::string("cannot start the shell");
    EXPECT_THROW(chk_card(ONLINE, chassis.edges()), Failure);
}

TEST(AgentProbe, AcceptedPortGetsTheGoodbyeLinesAndRefusedPortIsFalse) {
    std::optional<testing::LoopbackPeer> peer(std::in_place, std::vector<testing::PeerStep>{});
    const int port = peer->port();
    EXPECT_TRUE(agent_listens("127.0.0.1", port));
    peer->finish();
    EXPECT_EQ(peer->received(), "end\r\nCLIexit\r\nexit\r\n");
    peer.reset();  // nothing listens there any more
    EXPECT_FALSE(agent_listens("127.0.0.1", port));
    // Any other failure to connect is no answer about the agent.
    EXPECT_THROW(agent_listens("127.0.0.1", 70000), Failure);
}

}  // namespace
}  // namespace kestrun
