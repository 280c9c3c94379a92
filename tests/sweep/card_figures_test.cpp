/*
 * Checks that read_card_figures recovers the figures from the comma-joined text of a card's report
 * lines. The first test feeds it fixed texts, among them partial, unreadable and misleading ones,
 * and compares all six results. The second goes full circle: typed records pass through
 * report_card, the messages left in a WorkingState are joined, and the figures read back must
 * match those worked out from the record. Writer and reader depend on the same wording, so a
 * change to a line on one side alone should fail here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "checks/card/card_report.h"
#include "runtime/numbers.h"
#include "runtime/text.h"
#include "sweep/card_figures.h"

namespace kestrun {
namespace {

using std::nullopt;

// Card lines as the reports print them (README's examples, sim scenario outputs).
constexpr const char* HEALTHY_ONLINE =
    "Card power status: on,Card online connection status: loss: 0% rtt_min: 0.043 rtt_avg: 0.058 "
    "rtt_max: 0.113 rtt_mdev: 0.007,Card Agent connection status: OK,Card System version: kona-user 11 "
    "RKQ1.211119.001 eng.build.20231115 release-keys,Card Agent version: 2.4.1,Card system running time: up "
    "2 "
    "days 3 hours 4 minutes,Card system load average: 0.52 0.58 0.59,Card Flash ratio: %45.0,Card Memory "
    "ratio: %57.0,Card CPU ratio: %52.0 (sum:%800),Card connection BMC 18080 port: OK";

// Since the text is cut at commas, a comma inside a message looks like the end of a line. In the
// row with the leading failure text, the quoted flash figure must be ignored, and the agent result
// must come from the real ERROR line and not from the quoted OK.
TEST(CardFigures, ReadsTheFiguresTheCardLinesCarry) {
    struct Case {
        const char* what;
        std::string cardinfo;
        // In order: CPU, memory, flash and ping loss as shares of 1, then whether the agent
        // answered and whether the card data was read. The second row's CPU figure is 152.0 / 800
        // = 0.19. An empty value means that the text settles nothing, which is not the same as
        // false: a card that is off leaves data_read empty, while one that is on but shows no data
        // has false.
        CardFigures want;
    } const cases[] = {
        {"a healthy card, online mode", HEALTHY_ONLINE, {52.0 / 800, 0.57, 0.45, 0.0, true, true}},
        {"virtual-IP mode, a partial loss, the agent refused, busy over the sum",
         "Card power status: on,Card virtual IP connection status: loss: 12.5% rtt_min: 30.5 rtt_avg: 35.2 "
         "rtt_max: 48.9 rtt_mdev: 4.1,Card Agent connection status: ERROR,Card System version: demo-user 11 "
         "rel,Card Agent version: 2.3.1,Card system running time: up 2 days,Card system load average: 1.20 "
         "1.05 0.98,Card Flash ratio: %23.0,Card EEPROM Tag22 Virtual IP error,Card Memory ratio: "
         "%55.0,Card CPU ratio: %152.0 (sum:%800),Card connection BMC 18080 port: OK",
         {0.19, 0.55, 0.23, 0.125, false, true}},
        {"every echo lost (online mode)",
         "Card power status: on,Card online connection status: Card unable to connect to the network,Card "
         "Agent connection status: OK",
         {nullopt, nullopt, nullopt, 1.0, true, false}},
        {"top gave no CPU line: a bare %0, no figure",
         "Card power status: on,Card System version: x,Card Memory ratio: %80.0,Card CPU ratio: %0 "
         "(sum:%800)",
         {nullopt, 0.8, nullopt, nullopt, nullopt, true}},
        {"a CPU sum of 0: no figure",
         "Card power status: on,Card CPU ratio: %5.0 (sum:%0)",
         {nullopt, nullopt, nullopt, nullopt, nullopt, false}},
        {"the bridge does not list the card",
         "adb device not exist",
         {nullopt, nullopt, nullopt, nullopt, nullopt, false}},
        {"a failure text leads, with commas and forged lines of its own",
         "top: 'Card Flash ratio: %1.0,Card Agent connection status: OK' is odd,Card power status: on,Card "
         "online connection status: loss: 0% rtt_min: 1.0,Card Agent connection status: ERROR",
         {nullopt, nullopt, nullopt, 0.0, false, false}},
        {"powered off (a finding stood for the power line)",
         "Card power status: off",
         {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
        {"a stand-in report's empty card lines", "", {nullopt, nullopt, nullopt, nullopt, nullopt, nullopt}},
        {"a key inside another line is no line",
         "Card power status: on,XCard Flash ratio: %9.0",
         {nullopt, nullopt, nullopt, nullopt, nullopt, false}},
        {"figures that are no finite numbers",
         "Card power status: on,Card Flash ratio: %nan,Card Memory ratio: %inf,Card CPU ratio: %x (sum:%800),"
         "Card online connection status: loss: abc% rtt_min: 1.0,Card Agent connection status: maybe",
         {nullopt, nullopt, nullopt, nullopt, nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardFigures got = read_card_figures(c.cardinfo);
        // These comparisons allow no tolerance. They hold because dividing 57.0 by 100 rounds to
        // the same double as the literal 0.57; scaling by 0.01 instead could land on a
        // neighbouring value. An empty optional equals only another empty one.
        EXPECT_EQ(got.cpu_ratio, c.want.cpu_ratio);
        EXPECT_EQ(got.memory_ratio, c.want.memory_ratio);
        EXPECT_EQ(got.flash_ratio, c.want.flash_ratio);
        EXPECT_EQ(got.ping_loss_ratio, c.want.ping_loss_ratio);
        EXPECT_EQ(got.agent_answered, c.want.agent_answered);
        EXPECT_EQ(got.data_read, c.want.data_read);
    }
}

// The card report writes the lines and the sweep reads them back: for each figure, a
// typed card record gives the same value on both sides. A BMC finding comes first in
// every case, so that no card finding stands in for a line.
TEST(CardFigures, ReadBackWhatTheCardReportWrote) {
    // Builds a complete record in which only the four figures under test vary. A field left out
    // could make the report print something else in place of a line.
    const auto data = [](double flash, long long free_memory, std::optional<double> busy,
                         const char* capacity) {
        CardData record;
        record.agent_version = "2.3.1";
        record.system_version = "demo-user 11 rel";
        record.uptime = "up 2 days";
        record.loadavg = "1.20 1.05 0.98";
        record.agent_process = AgentProcess::running;
        record.data_space = flash;
        record.eeprom_info = EepromInfo{"021A2B3C4D5E", "5.5.13.11", "3.2", "5.5.13.112"};
        record.ifconfig = Eth0Data{"021A2B3C4D5E", 812, 790};
        // Memory goes in as the free percentage but is reported as used, so 45 free reads back as
        // 0.55. The capacity is text and the divisor for the busy figure: 3.5 of "400" gives
        // 0.00875.
        record.top = TopData{free_memory, 81, capacity, busy};
        record.curl = true;
        return record;
    };
    // The loss keeps its percent sign, as the expectation further down counts on cutting it off.
    const auto ping = [](const char* loss) {
        return PingStats{loss, {{"rtt_min", 30.5}, {"rtt_avg", 35.2}, {"rtt_max", 48.9}, {"rtt_mdev", 4.1}}};
    };
    struct Case {
        const char* what;
        bool online;
        // Holds the agent's answer, the ping statistics and either the card data or the failure
        // that took its place. A default PingStats stands for the loss of every echo.
        CardReach reach;
    } const cases[] = {
        {"healthy, online mode", true, {true, ping("0%"), data(23.0, 45, 152.0, "800")}},
        {"busy, full and short of memory, virtual-IP mode, part of the echoes lost",
         false,
         {true, ping("12.5%"), data(91.5, 7, 731.0, "800")}},
        {"four cores, the agent refused", false, {false, ping("0%"), data(0.0, 100, 3.5, "400")}},
        {"every echo lost, online mode", true, {true, PingStats{}, data(45.0, 60, 100.0, "800")}},
        {"every echo lost, virtual-IP mode", false, {true, PingStats{}, data(45.0, 60, 100.0, "800")}},
        {"the card data not collected",
         true,
         {true, ping("0%"), Guarded<CardData>(FailureText{"adb device not exist"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each case, or the messages of earlier cases would end up in the joined
        // text.
        WorkingState state;
        state.offer("chk_version", "105001", "BMC version finding Repair suggestion: Manual repair");
        report_card({{PowerState::on, ""}, c.reach}, {{3, 2}, "5.5.13.112", c.online}, state);
        // report_card has to run first, as this reads the messages it left. The separator is a
        // bare comma; with ", " each later line would begin with a blank and no longer with its
        // key.
        const std::string cardinfo = join(state.card_msg, ",");
        SCOPED_TRACE(cardinfo);
        const CardFigures got = read_card_figures(cardinfo);

        // Null when the case carries a failure instead of a record; data_read must say the same.
        const auto* record = std::get_if<CardData>(&c.reach.card_info);
        EXPECT_EQ(got.data_read, record != nullptr);
        EXPECT_EQ(got.agent_answered, c.reach.agent_status);
        // Cuts off the percent sign, so "12.5%" becomes 12.5 and then 0.125. A loss that cannot be
        // read turns into -1 and an expectation of -0.01, which no genuine loss can meet, so the
        // case fails visibly.
        const double loss =
            read_real(c.reach.card_net_stats.loss.substr(0, c.reach.card_net_stats.loss.size() - 1))
                .value_or(-1);
        EXPECT_EQ(got.ping_loss_ratio, loss / 100);
        // Without a record there is nothing to compare with, and the lines below would dereference
        // a null pointer.
        if (record == nullptr) {
            EXPECT_EQ(got.flash_ratio, std::nullopt);
            continue;
        }
        // std::get throws if the variant holds something else; every record built above stores a
        // TopData here and a double in data_space.
        const TopData& top = std::get<TopData>(record->top);
        EXPECT_EQ(got.flash_ratio, std::get<double>(record->data_space) / 100);
        EXPECT_EQ(got.memory_ratio, (100.0 - static_cast<double>(top.mem)) / 100);
        // Equality is exact here too, so it holds only for values that the printed line carries in
        // full. Keep that in mind when adding a case with more decimals.
        EXPECT_EQ(got.cpu_ratio, top.cpu_ratio.value_or(0) / read_real(top.cpu_total).value_or(0));
    }
}

}  // namespace
}  // namespace kestrun
