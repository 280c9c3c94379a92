/*
 * Checks how report_card turns one CardCheck into findings and text lines. The tests build the
 * check by hand, pass it with a CardContext and a WorkingState, and compare the state afterwards.
 * The first finding takes the state's code and code_msg; what comes later usually ends up as lines
 * in card_msg. Many cases therefore run twice, once with an empty state and once with a BMC
 * finding already in place, since the same fault is worded and placed differently in each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "checks/card/card_report.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

// The last value selects online mode. It decides both the label of the connection line and whether
// lost pings are a finding.
const CardContext ONLINE{{3, 2}, "5.5.13.112", true};
const CardContext VIRTUAL_IP{{3, 2}, "5.5.13.112", false};

PingStats card_ping() {
    return {"0%", {{"rtt_min", 30.5}, {"rtt_avg", 35.2}, {"rtt_max", 48.9}, {"rtt_mdev", 4.1}}};
}

/// A healthy card's facts (the EEPROM's vip matches).
CardData card_data() {
    // These facts have to agree with each other and with the contexts: mac0 equals the eth0
    // address, 3.2 is slot {3, 2}, and the vip is the context's address. Changing one alone can
    // already produce a finding, so a test that edits this record should keep the rest in step.
    CardData data;
    data.agent_version = "2.3.1";
    data.system_version = "demo-user 11 rel";
    data.uptime = "up 2 days 3 hours 4 minutes";
    data.loadavg = "1.20 1.05 0.98";
    data.agent_process = AgentProcess::running;
    data.data_space = 23.0;
    data.eeprom_info = EepromInfo{"021A2B3C4D5E", "5.5.13.11", "3.2", "5.5.13.112"};
    data.ifconfig = Eth0Data{"021A2B3C4D5E", 812, 790};
    // 45% of memory is free and 81% of the CPU is idle. 152.0 of 800 in use is the other 19%.
    data.top = TopData{45, 81, "800", 152.0};
    data.curl = true;
    return data;
}

// The info parameter accepts a CardData or a FailureText, so the same helper also builds a card
// whose data could not be collected.
CardCheck powered_on(Guarded<CardData> info, bool agent_status = true, PingStats stats = card_ping()) {
    return {{PowerState::on, ""}, CardReach{agent_status, std::move(stats), std::move(info)}};
}

const char* const POWER_LINE = "Card power status: on";
const char* const ONLINE_LINE =
    "Card online connection status: loss: 0% rtt_min: 30.5 rtt_avg: 35.2 rtt_max: 48.9 rtt_mdev: 4.1";
const char* const AGENT_OK = "Card Agent connection status: OK";
const char* const HEAD_LINES =
    "Card System version: demo-user 11 rel,Card Agent version: 2.3.1,Card system running time: up 2 days 3 "
    "hours 4 minutes,Card system load average: 1.20 1.05 0.98";
const char* const FLASH_LINE = "Card Flash ratio: %23.0";
// Memory is reported as used, so 45% free prints as 55.0, whereas the CPU figure is the amount in
// use as it stands, out of a sum of 800.
const char* const TOP_LINE = "Card Memory ratio: %55.0,Card CPU ratio: %152.0 (sum:%800)";
const char* const PORT_OK = "Card connection BMC 18080 port: OK";

// All card data forms a single element of card_msg, joined by commas. The middle part is whatever
// follows the four fixed head lines, so expected values list only what varies.
std::string data_line(std::vector<std::string> middle) {
    std::vector<std::string> lines{HEAD_LINES};
    lines.insert(lines.end(), middle.begin(), middle.end());
    return join(lines, ",");
}

std::string healthy_data_line() {
    return data_line({FLASH_LINE, TOP_LINE, PORT_OK});
}

WorkingState with_bmc_finding() {
    WorkingState state;
    // This takes the primary place before the card is reported, so card findings can no longer set
    // the code.
    state.offer("chk_version", "105001", "BMC version finding Repair suggestion: Manual repair");
    return state;
}

TEST(CardReport, VirtualIpMismatchInTheEepromIsTheFinding) {
    CardData data = card_data();
    // The vip ends in 113 where the context has 112. Everything else is healthy, so this is the
    // sole finding.
    data.eeprom_info = EepromInfo{"021A2B3C4D5E", "5.5.13.11", "3.2", "5.5.13.113"};
    WorkingState state;
    report_card(powered_on(data), ONLINE, state);
    EXPECT_EQ(state.section, "chk_card");
    EXPECT_EQ(state.code, "305007");
    EXPECT_EQ(state.code_msg, "Card EEPROM Tag22 Virtual IP error Repair suggestion: Manual repair");
    // The finding is told in code_msg only; the data line reads the same as a healthy card's.
    EXPECT_EQ(join(state.card_msg, ","),
              std::string(POWER_LINE) + "," + ONLINE_LINE + "," + AGENT_OK + "," + healthy_data_line());
}

TEST(CardReport, HealthyCardHasNoFindingInEitherMode) {
    WorkingState online;
    report_card(powered_on(card_data()), ONLINE, online);
    EXPECT_EQ(online.code, "");
    EXPECT_EQ(online.card_msg,
              (std::vector<std::string>{POWER_LINE, ONLINE_LINE, AGENT_OK, healthy_data_line()}));

    // The virtual IP's loss is never a finding.
    WorkingState virtual_ip;
    // Default PingStats mean 100% loss, which in online mode would be finding 305002.
    report_card(powered_on(card_data(), true, PingStats{}), VIRTUAL_IP, virtual_ip);
    EXPECT_EQ(virtual_ip.code, "");
    EXPECT_EQ(
        virtual_ip.card_msg[1],
        "Card virtual IP connection status: loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0");
}

// An error normally gets 201001, but an error whose message is "timeout" gets 305001, the same
// code as the timeout state. With an empty state the text becomes code_msg; under a BMC finding
// the same text, repair suggestion included, becomes the only card line.
TEST(CardReport, PowerStates) {
    struct Case {
        const char* name;
        CardStatus status;
        const char* code;  // without an earlier finding
        const char* message;
    } const cases[] = {
        {"bus fault",
         {PowerState::error, "0x23 or 0x70"},
         "201001",
         "Card error, message: 0x23 or 0x70Repair suggestion: Manual repair"},
        {"error naming a timeout",
         {PowerState::error, "timeout"},
         "305001",
         "Card error, message: timeoutRepair suggestion: Manual repair"},
        {"off", {PowerState::off, ""}, "302001", "Card power status: off Repair suggestion: Manual repair"},
        {"timeout",
         {PowerState::timeout, "timeout"},
         "305001",
         "Card power status: Query timeout Repair suggestion: Manual repair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingState alone;
        // A card that is not on has no reach part, so the report must manage without connection or
        // card data.
        report_card({c.status, std::nullopt}, ONLINE, alone);
        EXPECT_EQ(alone.code, c.code);
        EXPECT_EQ(alone.code_msg, c.message);
        EXPECT_TRUE(alone.card_msg.empty());

        WorkingState after_bmc = with_bmc_finding();
        report_card({c.status, std::nullopt}, ONLINE, after_bmc);
        EXPECT_EQ(after_bmc.code, "105001");
        EXPECT_EQ(after_bmc.card_msg, std::vector<std::string>{c.message});
    }
}

TEST(CardReport, LostOnlineConnectionIsANetworkFinding) {
    WorkingState alone;
    report_card(powered_on(card_data(), true, PingStats{}), ONLINE, alone);
    EXPECT_EQ(alone.code, "305002");
    EXPECT_EQ(alone.code_msg, "Card unable to connect to the network Repair suggestion: Manual repair");
    // The connection line is missing because its text became the finding, which moves the agent
    // line up to second place.
    EXPECT_EQ(alone.card_msg, (std::vector<std::string>{POWER_LINE, AGENT_OK, healthy_data_line()}));

    WorkingState after_bmc = with_bmc_finding();
    report_card(powered_on(card_data(), true, PingStats{}), ONLINE, after_bmc);
    // Under an earlier finding the line gives the reason in place of the ping figures.
    EXPECT_EQ(after_bmc.card_msg[1], "Card online connection status: Card unable to connect to the network");
}

// The agent error takes 305002 first, and the eth0 and port errors, which share that code, are
// appended to its message. The eth0 text ends with its own comma, so joining the port text after
// it leaves two commas in a row.
TEST(CardReport, NetworkFindingsChainOntoAPrimary305002) {
    CardData data = card_data();
    data.ifconfig = Eth0Data{"021A2B3C4D5E", 0, 0};
    data.curl = false;
    WorkingState state;
    report_card(powered_on(data, false), ONLINE, state);
    EXPECT_EQ(state.code, "305002");
    EXPECT_EQ(
        state.code_msg,
        "Card Agent connection status: ERROR Repair suggestion: Manual repair,Card eth0 Nic RX packets "
        "traffic is 0 abnormal,Card eth0 Nic TX packets traffic is 0 abnormal,,Card connection BMC 18080 "
        "port: ERROR");
    // What was chained into code_msg is not repeated here: the agent line is gone, and the data
    // line keeps only the flash and top parts.
    EXPECT_EQ(state.card_msg,
              (std::vector<std::string>{POWER_LINE, ONLINE_LINE, data_line({FLASH_LINE, TOP_LINE})}));

    // Under another primary finding they are card-data lines instead.
    WorkingState after_bmc = with_bmc_finding();
    report_card(powered_on(data, false), ONLINE, after_bmc);
    EXPECT_EQ(
        after_bmc.card_msg,
        (std::vector<std::string>{
            POWER_LINE, ONLINE_LINE, "Card Agent connection status: ERROR",
            data_line({FLASH_LINE,
                       "Card eth0 Nic RX packets traffic is 0 abnormal,Card eth0 Nic TX packets traffic is 0 "
                       "abnormal,",
                       TOP_LINE, "Card connection BMC 18080 port: ERROR"})}));

    // An agent ERROR meeting a primary 305002 of the connectivity line is a card line.
    WorkingState lost = {};
    // Both errors carry 305002, but the connection is reported first, and the agent error is not
    // chained onto it as the eth0 and port errors are in the case above.
    report_card(powered_on(card_data(), false, PingStats{}), ONLINE, lost);
    EXPECT_EQ(lost.code_msg, "Card unable to connect to the network Repair suggestion: Manual repair");
    EXPECT_EQ(lost.card_msg[1], "Card Agent connection status: ERROR");
}

/// Findings of single facts, each without an earlier finding and under a BMC finding.
TEST(CardReport, CardDataFindings) {
    struct Case {
        const char* name;
        std::function<void(CardData&)> change;
        const char* code;
        const char* code_msg;
        // The order of these parts is fixed: agent process, flash, EEPROM, eth0, top, port. A
        // healthy agent process, EEPROM or eth0 adds no part.
        std::vector<std::string> lines_under_bmc;  // the card-data line's middle part then
    } const cases[] = {
        {"agent on another port",
         [](CardData& d) { d.agent_process = AgentProcess::port_error; },
         "305003",
         "Card Agent process status: The port number is not 10301 Repair suggestion: Manual repair",
         {"Card Agent process status: The port number is not 10301", FLASH_LINE, TOP_LINE, PORT_OK}},
        {"agent step failed",
         [](CardData& d) { d.agent_process = FailureText{"netstat: no word 4"}; },
         "305003",
         "Card Agent process status: Process not started Repair suggestion: Manual repair",
         {"Card Agent process status: Process not started", FLASH_LINE, TOP_LINE, PORT_OK}},
        {"storage at 80.0",
         [](CardData& d) { d.data_space = 80.0; },
         "305004",
         "The utilization rate of storage capacity of the card is more than 80%. Repair suggestion: Manual "
         "repair",
         {"Card Flash ratio: %80.0", TOP_LINE, PORT_OK}},
        {"tag14 and vip",
         [](CardData& d) {
             // Two EEPROM faults share one code, and their texts are joined by a comma before the
             // single repair suggestion.
             d.eeprom_info = EepromInfo{"021A2B3C4D5E", "", "3.2", "1.1.1.1"};
         },
         "305007",
         "Card EEPROM Tag14 BMC VIP not configured,Card EEPROM Tag22 Virtual IP error Repair suggestion: "
         "Manual "
         "repair",
         {FLASH_LINE, "Card EEPROM Tag14 BMC VIP not configured,Card EEPROM Tag22 Virtual IP error", TOP_LINE,
          PORT_OK}},
        {"lower-case mac0 and wrong slot",
         [](CardData& d) {
             // The address differs from eth0's only in case, and it is reported as bad mac0
             // information, not as a mismatch. Slot 2.3 is 3.2 with its numbers swapped.
             d.eeprom_info = EepromInfo{"021a2b3c4d5e", "5.5.13.11", "2.3", "5.5.13.112"};
         },
         "305007",
         "Card EEPROM-MAC0 info error,Card EEPROM Tag18 slot error Repair suggestion: Manual repair",
         {FLASH_LINE, "Card EEPROM-MAC0 info error,Card EEPROM Tag18 slot error", TOP_LINE, PORT_OK}},
        {"mac0 differs from eth0",
         [](CardData& d) {
             // A well-formed address that ends in 5F instead of 5E passes the check of its form
             // and fails the comparison with eth0.
             d.eeprom_info = EepromInfo{"021A2B3C4D5F", "5.5.13.11", "3.2", "5.5.13.112"};
         },
         "305007",
         "Card EEPROM-MAC0 and ETH-MAC do not match Repair suggestion: Manual repair",
         {FLASH_LINE, "Card EEPROM-MAC0 and ETH-MAC do not match", TOP_LINE, PORT_OK}},
        {"tx counter 0",
         [](CardData& d) {
             // Only a counter of exactly 0 is abnormal. The text keeps its trailing comma, hence
             // the comma before "Repair suggestion".
             d.ifconfig = Eth0Data{"021A2B3C4D5E", 812, 0};
         },
         "305002",
         "Card eth0 Nic TX packets traffic is 0 abnormal, Repair suggestion: Manual repair",
         {FLASH_LINE, "Card eth0 Nic TX packets traffic is 0 abnormal,", TOP_LINE, PORT_OK}},
        {"memory and cpu both low: memory wins",
         [](CardData& d) {
             // 19% free is 81% used, and 5% idle is 760 of 800 in use, so both are over the limit.
             // Only the memory text becomes the finding, while the line shows both figures.
             d.top = TopData{19, 5, "800", 760.0};
         },
         "305006",
         "Card Memory utilization rate is more than 80%  Repair suggestion: Manual repair",
         {FLASH_LINE, "Card Memory ratio: %81.0,Card CPU ratio: %760.0 (sum:%800)", PORT_OK}},
        {"cpu low",
         [](CardData& d) {
             // 19% idle is one below the limit, with 648 of 800 in use. Memory is healthy here, so
             // the CPU finding gets its turn.
             d.top = TopData{45, 19, "800", 648.0};
         },
         "305005",
         "Card CPU utilization rate is more than 80% Repair suggestion: Manual repair",
         {FLASH_LINE, "Card Memory ratio: %55.0,Card CPU ratio: %648.0 (sum:%800)", PORT_OK}},
        {"top never read",
         [](CardData& d) { d.top = TopData{}; },
         "305006",
         "Card Memory utilization rate is more than 80%  Repair suggestion: Manual repair",
         {FLASH_LINE, "Card Memory ratio: %100.0,Card CPU ratio: %0 (sum:%800)", PORT_OK}},
        {"download port",
         [](CardData& d) { d.curl = false; },
         "305002",
         "Card connection BMC 18080 port: ERROR Repair suggestion: Manual repair",
         {FLASH_LINE, TOP_LINE, "Card connection BMC 18080 port: ERROR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh healthy record, so a change cannot carry over into the
        // next one.
        CardData data = card_data();
        c.change(data);
        WorkingState alone;
        report_card(powered_on(data), ONLINE, alone);
        EXPECT_EQ(alone.code, c.code);
        EXPECT_EQ(alone.code_msg, c.code_msg);

        WorkingState after_bmc = with_bmc_finding();
        report_card(powered_on(data), ONLINE, after_bmc);
        EXPECT_EQ(after_bmc.code, "105001");
        // The card-data line is added last, which is why back() finds it whatever lines come
        // before.
        EXPECT_EQ(after_bmc.card_msg.back(), data_line(c.lines_under_bmc));
    }
}

// Storage is a finding from 80.0 upwards, so 79.9 is the nearest value that passes. Memory and CPU
// are findings only below 20% free or idle, so exactly 20, which is 640 of 800 in use, still
// passes.
TEST(CardReport, ThresholdsThemselvesAreNoFinding) {
    CardData data = card_data();
    data.data_space = 79.9;
    data.top = TopData{20, 20, "800", 640.0};
    data.ifconfig = Eth0Data{"021A2B3C4D5E", -1, -1};  // not read is not 0
    WorkingState state;
    report_card(powered_on(data), ONLINE, state);
    EXPECT_EQ(state.code, "");
}

TEST(CardReport, UncollectedCardDataIsATextAndNoFinding) {
    WorkingState alone;
    report_card(powered_on(FailureText{"adb device not exist"}), ONLINE, alone);
    EXPECT_EQ(alone.code, "");
    // Without a finding the failure text stands alone: the power, connection and agent lines are
    // not shown. Once there is a finding, as in the two states below, those lines are kept and the
    // text goes in front of them.
    EXPECT_EQ(alone.card_msg, std::vector<std::string>{"adb device not exist"});

    WorkingState after_bmc = with_bmc_finding();
    report_card(powered_on(FailureText{"adb device not exist"}), ONLINE, after_bmc);
    EXPECT_EQ(after_bmc.card_msg,
              (std::vector<std::string>{"adb device not exist", POWER_LINE, ONLINE_LINE, AGENT_OK}));

    // A card finding before it keeps the text in front as well.
    WorkingState agent_refused;
    report_card(powered_on(FailureText{"adb device not exist"}, false), ONLINE, agent_refused);
    EXPECT_EQ(agent_refused.code, "305002");
    EXPECT_EQ(agent_refused.card_msg,
              (std::vector<std::string>{"adb device not exist", POWER_LINE, ONLINE_LINE}));
}

// A failed agent-process step counts as a finding, but these steps have no such fallback and make
// report_card throw. A finding is recorded as soon as its fact is examined, so one made before the
// throw stays in the state.
TEST(CardReport, AFailedStepWhereANumberOrRecordIsNeededFails) {
    struct Case {
        const char* name;
        std::function<void(CardData&)> change;
        const char* code_after;  // the primary finding left when the failure strikes
    } const cases[] = {
        {"data space", [](CardData& d) { d.data_space = FailureText{"df: 'x' is not a number"}; }, ""},
        {"eeprom", [](CardData& d) { d.eeprom_info = FailureText{"boom"}; }, ""},
        {"ifconfig looked up for the mac",
         [](CardData& d) { d.ifconfig = FailureText{"ifconfig: no word 5"}; }, ""},
        {"ifconfig after an eeprom finding",
         [](CardData& d) {
             // The empty mac0 gives an EEPROM finding first, and the eth0 failure strikes after
             // it. With a good mac0, as in the case above, eth0 fails while its address is being
             // looked up, before any finding exists.
             d.eeprom_info = EepromInfo{"", "5.5.13.11", "3.2", "5.5.13.112"};
             d.ifconfig = FailureText{"ifconfig: no word 5"};
         },
         "305007"},
        {"top after an agent finding",
         [](CardData& d) {
             // The agent process is examined before top, so its code 305003 is already set when
             // the top failure ends the report.
             d.agent_process = AgentProcess::error;
             d.top = FailureText{"top cpu: 'x' is not a number"};
         },
         "305003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardData data = card_data();
        c.change(data);
        WorkingState state;
        // The state is passed by reference and outlives the throw, so what was recorded until then
        // can be compared below.
        EXPECT_THROW(report_card(powered_on(data), ONLINE, state), Failure);
        EXPECT_EQ(state.code, c.code_after);
        // The card-data lines are lost; the lines before them stay.
        EXPECT_EQ(state.card_msg, (std::vector<std::string>{POWER_LINE, ONLINE_LINE, AGENT_OK}));
    }
}

}  // namespace
}  // namespace kestrun
