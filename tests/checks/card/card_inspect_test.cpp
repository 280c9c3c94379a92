#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checks/card/card_inspect.h"
#include "runtime/failure.h"
#include "runtime/settings.h"

namespace kestrun {
namespace {

const std::string DEVICES = "adb_vc devices | grep \"\\-3-2\"";
const std::string PREFIX = "adb_vc -s VC03028A1F shell";

/// Stands in for the BMC's shell: answers by command line and records every line run.
struct FakeBridge {
    std::map<std::string, CmdResult> answers;
    std::vector<std::string> commands;
    std::string failing;  // a command line whose run fails

    CommandRunner runner() {
        return [this](const std::string& command) {
            commands.push_back(command);
            if (command == failing)
                throw Failure("output is not valid UTF-8");
            const auto found = answers.find(command);
            return found == answers.end() ? CmdResult{127, "", "not found"} : found->second;
        };
    }
};

/// The card's answers, keyed by the card command; the bridge prefix is added.
FakeBridge healthy_card(const std::string& prefix = PREFIX, const std::string& serial = "VC03028A1F") {
    FakeBridge bridge;
    const std::string ping_host = settings().ping_host;
    bridge.answers = {
        {DEVICES, {0, serial + "\tdevice slot:vc-3-2", ""}},
        {prefix + " \"getprop agent.version\"", {0, "2.4.1", ""}},
        {prefix + " \"getprop ro.build.description\"", {0, "kona-user 11 rel", ""}},
        {prefix + " \"uptime -p\"", {0, "up 2 days, 3 hours, 4 minutes", ""}},
        {prefix + " 'cat /proc/loadavg' | awk '{print $1,$2,$3}'", {0, "0.52 0.58 0.59", ""}},
        {prefix + " \"netstat -lntp | grep AC_card_agent\"",
         {0, "tcp 0 0 0.0.0.0:10302 0.0.0.0:* LISTEN 1234/AC_card_agent", ""}},
        {prefix + " 'df -h /data | grep /data' | awk '{print $5}'", {0, "45%", ""}},
        {prefix + " \"eeprom_tools get\"", {0, "MAC0 Addr: 021A2B3C4D5E\nVirtual IP(Tag22): 5.5.13.112", ""}},
        {prefix + " \"ifconfig eth0\"",
         {0, "eth0 Link encap:Ethernet HWaddr 02:1a:2b:3c:4d:5e\nRX packets:9\nTX packets:8", ""}},
        {prefix + " \"top -n 1 | sed -n '2,4p' | grep -v 'Swap:'\"",
         {0, "Mem: 3.5G total, 2.0G used, 1.5G free, 61M buffers\n800%cpu 1%user 0%nice 4%sys 795%idle 0%iow",
          ""}},
        {prefix + " \"timeout 3 ping -i 0.01 -c 100 -q -w 2 " + ping_host + "\"",
         {0,
          "--- " + ping_host +
              " ping statistics ---\n100 packets transmitted, 100 received, 0% packet loss\nrtt "
              "min/avg/max/mdev = 1/2/3/4 ms",
          ""}},
        {prefix + " \"curl -I -s http://5.5.13.11:18080/download/ | grep HTTP\"", {0, "HTTP/1.1 200 OK", ""}},
    };
    return bridge;
}

TEST(CardInspect, CollectsEveryFactWithItsOwnCommandInOrder) {
    FakeBridge bridge = healthy_card();
    CardInspect inspect(3, 2, bridge.runner());
    const Guarded<CardData> result = inspect.card_inspect(true);
    ASSERT_FALSE(failed(result)) << std::get<std::string>(result);
    const CardData& data = std::get<CardData>(result);
    EXPECT_EQ(inspect.adb_cmd(), PREFIX);
    EXPECT_EQ(data.agent_version, "2.4.1");
    EXPECT_EQ(data.system_version, "kona-user 11 rel");
    EXPECT_EQ(data.uptime, "up 2 days 3 hours 4 minutes");
    EXPECT_EQ(data.loadavg, "0.52 0.58 0.59");
    EXPECT_EQ(data.agent_process, (Guarded<AgentProcess>(AgentProcess::running)));
    EXPECT_EQ(data.data_space, Guarded<double>(45.0));
    EXPECT_EQ(data.eeprom_info, (Guarded<EepromInfo>(EepromInfo{"021A2B3C4D5E", "", "", "5.5.13.112"})));
    EXPECT_EQ(data.ifconfig, (Guarded<Eth0Data>(Eth0Data{"021A2B3C4D5E", 9, 8})));
    EXPECT_EQ(data.top, (Guarded<TopData>(TopData{43, 99, "800", 5.0})));
    ASSERT_TRUE(data.ping.has_value());
    EXPECT_EQ(data.ping->loss, "0%");
    EXPECT_TRUE(data.curl);

    // Every command ran once, in the collection's order.
    std::vector<std::string> expected{DEVICES};
    for (const char* card_command :
         {"\"getprop agent.version\"", "\"getprop ro.build.description\"", "\"uptime -p\"",
          "'cat /proc/loadavg' | awk '{print $1,$2,$3}'", "\"netstat -lntp | grep AC_card_agent\"",
          "'df -h /data | grep /data' | awk '{print $5}'", "\"eeprom_tools get\"", "\"ifconfig eth0\"",
          "\"top -n 1 | sed -n '2,4p' | grep -v 'Swap:'\""})
        expected.push_back(PREFIX + " " + card_command);
    expected.push_back(PREFIX + " \"timeout 3 ping -i 0.01 -c 100 -q -w 2 " + settings().ping_host + "\"");
    expected.push_back(PREFIX + " \"curl -I -s http://5.5.13.11:18080/download/ | grep HTTP\"");
    EXPECT_EQ(bridge.commands, expected);
}

TEST(CardInspect, VirtualIpModeSkipsTheCardsOwnPing) {
    FakeBridge bridge = healthy_card();
    const auto result = CardInspect(3, 2, bridge.runner()).card_inspect(false);
    ASSERT_FALSE(failed(result));
    EXPECT_FALSE(std::get<CardData>(result).ping.has_value());
    EXPECT_EQ(bridge.commands.size(), 11u);
    for (const std::string& command : bridge.commands)
        EXPECT_EQ(command.find(" ping "), std::string::npos) << command;
}

TEST(CardInspect, MissingDeviceRunsNoCardCommand) {
    FakeBridge bridge;
    bridge.answers[DEVICES] = {0, "VC03028A1F\toffline slot:vc-3-2", ""};
    EXPECT_EQ(CardInspect(3, 2, bridge.runner()).card_inspect(true),
              Guarded<CardData>("adb device not exist"));
    EXPECT_EQ(bridge.commands, std::vector<std::string>{DEVICES});
}

TEST(CardInspect, FailedCommandsAndSteps) {
    // A nonzero exit names the text fact and the collection goes on.
    FakeBridge exit_status = healthy_card();
    exit_status.answers[PREFIX + " \"getprop agent.version\""].code = 1;
    auto result = CardInspect(3, 2, exit_status.runner()).card_inspect(true);
    ASSERT_FALSE(failed(result));
    EXPECT_EQ(std::get<CardData>(result).agent_version, "cmd exec error");
    EXPECT_EQ(std::get<CardData>(result).system_version, "kona-user 11 rel");

    // A guarded step that fails keeps its failure's text; the others are collected.
    FakeBridge step = healthy_card();
    step.failing = PREFIX + " \"ifconfig eth0\"";
    result = CardInspect(3, 2, step.runner()).card_inspect(true);
    ASSERT_FALSE(failed(result));
    EXPECT_EQ(std::get<CardData>(result).ifconfig, Guarded<Eth0Data>("output is not valid UTF-8"));
    EXPECT_FALSE(failed(std::get<CardData>(result).top));
    EXPECT_TRUE(std::get<CardData>(result).curl);

    // The text facts have no place for a failure's text: the collection ends.
    FakeBridge texts = healthy_card();
    texts.failing = PREFIX + " \"uptime -p\"";
    EXPECT_EQ(CardInspect(3, 2, texts.runner()).card_inspect(true),
              Guarded<CardData>("output is not valid UTF-8"));
    EXPECT_EQ(texts.commands.size(), 4u);

    // Nor do the download probe and the card's ping.
    FakeBridge curl = healthy_card();
    curl.failing = PREFIX + " \"curl -I -s http://5.5.13.11:18080/download/ | grep HTTP\"";
    EXPECT_TRUE(failed(CardInspect(3, 2, curl.runner()).card_inspect(true)));
}

TEST(CardInspect, SerialEntersTheCommandAsOneQuotedWord) {
    const std::string serial = "V$(touch${IFS}x)`id`;'q'\"";
    const std::string prefix = "adb_vc -s 'V$(touch${IFS}x)`id`;'\"'\"'q'\"'\"'\"' shell";
    FakeBridge bridge = healthy_card(prefix, serial);
    CardInspect inspect(3, 2, bridge.runner());
    EXPECT_FALSE(failed(inspect.card_inspect(false)));
    EXPECT_EQ(inspect.adb_cmd(), prefix);
}

}  // namespace
}  // namespace kestrun
