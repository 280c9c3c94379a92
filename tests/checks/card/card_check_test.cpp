#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checks/card/card_chassis.h"
#include "checks/card/card_check.h"
#include "runtime/failure.h"
#include "support/loopback_peer.h"

namespace kestrun {
namespace {

TEST(CardPower, CardLevelAnswer) {
    struct Case {
        const char* output;
        CardStatus expected;
    } const cases[] = {
        {"card 3-2 status: power on", {PowerState::on, ""}},
        {"card 3-2 status: power off", {PowerState::off, ""}},
        {"card 3-2 not present", {PowerState::off, ""}},
        {"", {PowerState::off, ""}},  // nothing within the time limit
        {"busid 0x23: power on", {PowerState::error, "0x23 or 0x70"}},
        {"power off, then power on", {PowerState::on, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(card_power_status(c.output), c.expected);
    }
}

/// The agent probe, recorded; every other edge is a program on PATH (CardChassis).
struct AgentProbe {
    bool listens = true;
    std::vector<std::string> hosts;
    /// When set: how many bridge calls came before the probe.
    const testing::CardChassis* chassis = nullptr;
    size_t bridge_calls_before = 0;

    CardEdges edges() {
        CardEdges edges;
        edges.agent_listens = [this](const std::string& host) {
            hosts.push_back(host);
            if (chassis != nullptr)
                bridge_calls_before = chassis->bridge_calls().size();
            return listens;
        };
        return edges;
    }
};

const CardContext ONLINE{{3, 2}, "5.5.13.112", true};
const CardContext VIRTUAL_IP{{3, 2}, "5.5.13.112", false};
/// The BMC's ping of these targets loses everything, or prints what is not text.
const CardContext UNREACHABLE{{3, 2}, "unknown.test", false};
const CardContext BAD_PING{{3, 2}, "bytes.test", true};

TEST(ChkCard, CardThatIsNotOnIsOnlyAskedForItsPower) {
    testing::CardChassis off;
    off.write("cards/3_2/power", "card 3-2 status: power off\n");
    AgentProbe probe;
    const CardCheck check = chk_card(ONLINE, probe.edges());
    EXPECT_EQ(check.card_status, (CardStatus{PowerState::off, ""}));
    EXPECT_FALSE(check.reach.has_value());
    EXPECT_EQ(off.power_calls(), (std::vector<std::string>{"status 3", "status 3 2"}));
    EXPECT_TRUE(off.bridge_calls().empty());
    EXPECT_TRUE(probe.hosts.empty());

    // A bus fault on the node: the card is not asked and the board is at fault. The
    // answer comes on standard error.
    testing::CardChassis bus;
    bus.write("nodes/3/power", "");
    bus.write("nodes/3/power.err", "i2c busid 3 error\n");
    const CardCheck bus_check = chk_card(ONLINE, probe.edges());
    EXPECT_EQ(bus_check.card_status, (CardStatus{PowerState::error, "0x23 or 0x70"}));
    EXPECT_FALSE(bus_check.reach.has_value());
    EXPECT_EQ(bus.power_calls(), std::vector<std::string>{"status 3"});
}

TEST(ChkCard, OnlineModeTakesTheCardsOwnPing) {
    testing::CardChassis chassis;
    AgentProbe probe;
    probe.chassis = &chassis;
    const CardCheck check = chk_card(ONLINE, probe.edges());
    ASSERT_TRUE(check.reach.has_value());
    EXPECT_TRUE(check.reach->agent_status);
    EXPECT_EQ(check.reach->card_net_stats,
              (PingStats{"0%", {{"rtt_min", 1.0}, {"rtt_avg", 2.0}, {"rtt_max", 3.0}, {"rtt_mdev", 4.0}}}));
    ASSERT_FALSE(failed(check.reach->card_info));
    EXPECT_FALSE(std::get<CardData>(check.reach->card_info).ping.has_value());
    // Power, then the BMC's ping and the agent probe, then the bridge.
    EXPECT_EQ(chassis.power_calls(), (std::vector<std::string>{"status 3", "status 3 2"}));
    EXPECT_EQ(probe.hosts, std::vector<std::string>{"5.5.13.112"});
    EXPECT_EQ(probe.bridge_calls_before, 0u);
    EXPECT_FALSE(chassis.bridge_calls().empty());
}

TEST(ChkCard, VirtualIpModeAndUncollectedDataKeepTheBmcPing) {
    // The fake ping's answer for a card's virtual IP.
    const PingStats bmc_ping{"0%", {{"rtt_min", 1.0}, {"rtt_avg", 2.0}, {"rtt_max", 3.0}, {"rtt_mdev", 0.5}}};
    testing::CardChassis chassis;
    AgentProbe refused;
    refused.listens = false;
    const CardCheck check = chk_card(VIRTUAL_IP, refused.edges());
    EXPECT_FALSE(check.reach->agent_status);
    EXPECT_EQ(check.reach->card_net_stats, bmc_ping);

    testing::CardChassis no_bridge;
    no_bridge.write("cards/3_2/bridge", "absent\n");
    AgentProbe probe;
    const CardCheck online = chk_card(ONLINE, probe.edges());
    EXPECT_EQ(online.reach->card_info, Guarded<CardData>(FailureText{"adb device not exist"}));
    EXPECT_EQ(online.reach->card_net_stats, bmc_ping);
}

TEST(ChkCard, EveryPingLostSkipsTheAgentProbe) {
    testing::CardChassis chassis;
    AgentProbe probe;
    probe.listens = false;
    const CardCheck check = chk_card(UNREACHABLE, probe.edges());
    EXPECT_EQ(check.reach->card_net_stats, PingStats{});
    EXPECT_TRUE(check.reach->agent_status);
    EXPECT_TRUE(probe.hosts.empty());
}

TEST(ChkCard, AFailedPingProbeIsAFailure) {
    testing::CardChassis chassis;
    AgentProbe probe;
    EXPECT_THROW(chk_card(BAD_PING, probe.edges()), Failure);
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
