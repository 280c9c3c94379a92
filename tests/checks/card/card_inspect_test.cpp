#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/card/card_chassis.h"
#include "checks/card/card_inspect.h"
#include "runtime/failure.h"
#include "runtime/settings.h"

namespace kestrun {
namespace {

const std::string PREFIX = "adb_vc -s VC03028A1F shell";
const std::string NOT_TEXT = "exec_cmd: standard output is not valid UTF-8 (byte 0xff at position 0): ";

/// What the bridge passes to card VC03028A1F's shell, in the collection's order.
std::vector<std::string> card_shell(const std::vector<std::string>& commands) {
    std::vector<std::string> calls{"devices"};
    for (const std::string& command : commands)
        calls.push_back("-s VC03028A1F shell " + command);
    return calls;
}

TEST(CardInspect, CollectsEveryFactWithItsOwnCommandInOrder) {
    testing::CardChassis chassis;
    CardInspect inspect(CardSlot{3, 2});
    const Guarded<CardData> result = inspect.card_inspect(true);
    ASSERT_FALSE(failed(result)) << failure_of(result);
    const CardData& data = std::get<CardData>(result);
    EXPECT_EQ(inspect.adb_cmd(), PREFIX);
    EXPECT_EQ(data.agent_version, "2.4.1");
    EXPECT_EQ(data.system_version, "kona-user 11 rel");
    EXPECT_EQ(data.uptime, "up 2 days 3 hours 4 minutes");
    // The fields after the first three are cut on the BMC.
    EXPECT_EQ(data.loadavg, "0.52 0.58 0.59");
    EXPECT_EQ(data.agent_process, (Guarded<AgentProcess>(AgentProcess::running)));
    EXPECT_EQ(data.data_space, Guarded<double>(45.0));
    EXPECT_EQ(data.eeprom_info, (Guarded<EepromInfo>(EepromInfo{"021A2B3C4D5E", "", "", "5.5.13.112"})));
    EXPECT_EQ(data.ifconfig, (Guarded<Eth0Data>(Eth0Data{"021A2B3C4D5E", 9, 8})));
    // The swap line is dropped on the card before top's lines are read.
    EXPECT_EQ(data.top, (Guarded<TopData>(TopData{43, 99, "800", 5.0})));
    ASSERT_TRUE(data.ping.has_value());
    EXPECT_EQ(data.ping->loss, "0%");
    EXPECT_TRUE(data.curl);

    // Every command ran once, in the collection's order; the pipes after a card part in
    // single quotes run on the BMC, those inside double quotes in the card's shell.
    EXPECT_EQ(
        chassis.bridge_calls(),
        card_shell({"getprop agent.version", "getprop ro.build.description", "uptime -p", "cat /proc/loadavg",
                    "netstat -lntp | grep AC_card_agent", "df -h /data | grep /data", "eeprom_tools get",
                    "ifconfig eth0", "top -n 1 | sed -n '2,4p' | grep -v 'Swap:'",
                    "timeout 3 ping -i 0.01 -c 100 -q -w 2 " + settings().ping_host,
                    "curl -I -s http://5.5.13.11:18080/download/ | grep HTTP"}));
}

TEST(CardInspect, VirtualIpModeSkipsTheCardsOwnPing) {
    testing::CardChassis chassis;
    const auto result = CardInspect(CardSlot{3, 2}).card_inspect(false);
    ASSERT_FALSE(failed(result));
    EXPECT_FALSE(std::get<CardData>(result).ping.has_value());
    const auto calls = chassis.bridge_calls();
    EXPECT_EQ(calls.size(), 11u);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find(" ping "), std::string::npos) << call;
}

TEST(CardInspect, MissingDeviceRunsNoCardCommand) {
    testing::CardChassis chassis;
    chassis.write("cards/3_2/bridge", "offline\n");
    EXPECT_EQ(CardInspect(CardSlot{3, 2}).card_inspect(true),
              Guarded<CardData>(FailureText{"adb device not exist"}));
    EXPECT_EQ(chassis.bridge_calls(), std::vector<std::string>{"devices"});
}

TEST(CardInspect, FailedCommandsAndSteps) {
    // A nonzero exit names the text fact and the collection goes on.
    testing::CardChassis exit_status;
    exit_status.write("cards/3_2/getprop/agent.version.rc", "1\n");
    auto result = CardInspect(CardSlot{3, 2}).card_inspect(true);
    ASSERT_FALSE(failed(result));
    EXPECT_EQ(std::get<CardData>(result).agent_version, "cmd exec error");
    EXPECT_EQ(std::get<CardData>(result).system_version, "kona-user 11 rel");
}

TEST(CardInspect, AGuardedStepThatFailsKeepsItsTextAndTheOthersAreCollected) {
    testing::CardChassis chassis;
    chassis.write("cards/3_2/ifconfig", "\xff\n");
    const auto result = CardInspect(CardSlot{3, 2}).card_inspect(true);
    ASSERT_FALSE(failed(result));
    EXPECT_EQ(std::get<CardData>(result).ifconfig,
              Guarded<Eth0Data>(FailureText{NOT_TEXT + PREFIX + " \"ifconfig eth0\""}));
    EXPECT_FALSE(failed(std::get<CardData>(result).top));
    EXPECT_TRUE(std::get<CardData>(result).curl);
}

TEST(CardInspect, AFailureWhereNoTextCanStandEndsTheCollection) {
    // The text facts have no place for a failure's text.
    testing::CardChassis texts;
    texts.write("cards/3_2/uptime", "\xff\n");
    EXPECT_EQ(CardInspect(CardSlot{3, 2}).card_inspect(true),
              Guarded<CardData>(FailureText{NOT_TEXT + PREFIX + " \"uptime -p\""}));
    EXPECT_EQ(texts.bridge_calls().size(), 4u);

    // Nor do the download probe and the card's ping.
    for (const char* file : {"cards/3_2/curl", "cards/3_2/ping"}) {
        SCOPED_TRACE(file);
        testing::CardChassis chassis;
        chassis.write(file, "HTTP \xff\n");
        EXPECT_TRUE(failed(CardInspect(CardSlot{3, 2}).card_inspect(true)));
    }
}

TEST(CardInspect, SerialEntersTheCommandAsOneQuotedWord) {
    testing::CardChassis chassis;
    chassis.write("cards/3_2/serial", "V$(touch${IFS}x)`id`;'q'\"\n");
    CardInspect inspect(CardSlot{3, 2});
    EXPECT_FALSE(failed(inspect.card_inspect(false)));
    EXPECT_EQ(inspect.adb_cmd(), "adb_vc -s 'V$(touch${IFS}x)`id`;'\"'\"'q'\"'\"'\"' shell");
}

}  // namespace
}  // namespace kestrun
