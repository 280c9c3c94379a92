/*
 * Checks how shared_causes turns the reports of single cards into causes for a node or for the
 * whole chassis. Small makers build one card's report for each state a card can be in, sweep()
 * sets them into a chassis, and described() writes the causes as short text to compare. Several
 * makers share code 305002 and differ in reason and cardinfo, because the code alone does not say
 * whether a card was reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "findings/chassis.h"
#include "runtime/text.h"
#include "sweep/shared_cause.h"

namespace kestrun {
namespace {

// Card reports as the card step writes them.
constexpr const char* DATA = "Card System version: v1,Card Agent version: a1,Card Flash ratio: %45.0";
constexpr const char* LOST_PING =
    "Card virtual IP connection status: loss: 100% rtt_min: 0.0 rtt_avg: 0.0 rtt_max: 0.0 rtt_mdev: 0.0";
constexpr const char* GOOD_PING =
    "Card virtual IP connection status: loss: 0% rtt_min: 0.1 rtt_avg: 0.2 rtt_max: 0.3 rtt_mdev: 0.0";

SweepReport card(const std::string& location, const std::string& code, const std::string& reason,
                 const std::string& cardinfo) {
    SweepReport r;
    r.location = location;
    r.code = code;
    r.reason = reason;
    r.cardinfo = cardinfo;
    return r;
}

// The model of a card that was reached in full: power on, echoes back, agent answering and data
// read.
SweepReport healthy(const std::string& at) {
    return card(
        at, "100000", "",
        std::string("Card power status: on,") + GOOD_PING + ",Card Agent connection status: OK," + DATA);
}
// No cardinfo at all, so the code and the reason have to carry the state.
SweepReport off(const std::string& at) {
    return card(at, "302001", "Card power status: off", "");
}
/// Virtual-IP mode: every echo lost, so the agent was not asked.
SweepReport lost(const std::string& at) {
    return card(at, "305002", "Card Agent connection status: ERROR",
                std::string("Card power status: on,") + LOST_PING + "," + DATA);
}
/// Online mode: the card's own ping of the internet lost every echo.
SweepReport offline(const std::string& at) {
    return card(at, "305002", "Card unable to connect to the network",
                "Card power status: on,Card Agent connection status: ERROR," + std::string(DATA));
}
// The echoes come back but the agent does not answer. This still counts as not reached, although
// the card's data was read.
SweepReport agent_down(const std::string& at) {
    return card(at, "305002", "Card Agent connection status: ERROR",
                std::string("Card power status: on,") + GOOD_PING + "," + DATA);
}
// The healthy code, yet no data from the card: it counts as not reached in the rules below.
SweepReport unread(const std::string& at) {
    return card(at, "100000", "", "adb device not exist");
}
// The sweep's own failure, not a statement about the card.
SweepReport failed(const std::string& at) {
    return card(at, "100001", "sweep: the inspection did not end within 125 s", "");
}
/// A network finding of a card that answered.
SweepReport no_traffic(const std::string& at) {
    // Same code as lost() and offline(), but the echoes came back and the agent answered, so it
    // must not add to a cause.
    return card(
        at, "305002", "Card eth0 Nic RX packets traffic is 0 abnormal,",
        std::string("Card power status: on,") + GOOD_PING + ",Card Agent connection status: OK," + DATA);
}

using Maker = SweepReport (*)(const std::string&);

/// The BMC with `bmc_code`, every card of the chassis made by `rest`, the cards named in
/// `cards` made by theirs.
std::vector<SweepReport> sweep(const std::string& bmc_code, Maker rest,
                               const std::vector<std::pair<std::string, Maker>>& cards = {}) {
    SweepReport bmc;
    bmc.location = "bmc";
    bmc.code = bmc_code;
    std::vector<SweepReport> reports{bmc};
    for (const CardSlot& slot : all_slots()) {
        Maker make = rest;
        // Runs through the whole list without stopping, so the last entry for a slot wins.
        for (const auto& [at, maker] : cards)
            if (at == slot.name())
                make = maker;
        // A null maker stands for an empty slot, which gets no report at all, unlike a card that
        // failed.
        if (make != nullptr)
            reports.push_back(make(slot.name()));
    }
    return reports;
}

/// "node 7 powered_off 7_1 7_2 ..." per cause; the chassis's cards counted.
std::vector<std::string> described(const std::vector<SharedCause>& causes) {
    // Writes out a node's cards, but for the chassis just their number, as 60 names would hide
    // what a case is about.
    std::vector<std::string> out;
    for (const SharedCause& cause : causes)
        out.push_back(cause.where() + " " + std::string(cause.name) + " " +
                      (cause.scope == CauseScope::chassis ? std::to_string(cause.cards.size())
                                                          : join(cause.cards, " ")));
    return out;
}

// The place in the list is the card number: node(7, {off, nullptr}) makes 7_1 off and leaves 7_2
// empty.
std::vector<std::pair<std::string, Maker>> node(int number, std::vector<Maker> makers) {
    std::vector<std::pair<std::string, Maker>> out;
    for (std::size_t i = 0; i < makers.size(); ++i)
        out.emplace_back(std::to_string(number) + "_" + std::to_string(i + 1), makers[i]);
    return out;
}

// Joins the cards of two nodes for one case; the copy taken by value is extended and returned.
std::vector<std::pair<std::string, Maker>> operator+(std::vector<std::pair<std::string, Maker>> a,
                                                     const std::vector<std::pair<std::string, Maker>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CauseCase {
    const char* name;
    std::vector<SweepReport> reports;
    std::vector<std::string> want;
};

// A node has a cause when it holds at least two cards and none of them was reached. All off gives
// powered_off, a mix gives unreachable. One healthy, answering or failed card is enough to leave
// the others as single findings.
TEST(SharedCauses, TheRulesOverTheReports) {
    const std::string n7 = "7_1 7_2 7_3 7_4 7_5";
    // For the chassis, the BMC's code names the cause when no card answers: 105006 the switch,
    // 105003 the BMC's network, other codes plain unreachable. All cards off comes before that,
    // whatever the BMC reports, and a BMC finding alone is no cause while the cards answer. The
    // chassis's cause stands first, then the nodes' in ascending order.
    const CauseCase cases[] = {
        {"a healthy chassis", sweep("100000", healthy), {}},
        {"a node powered off",
         sweep("100000", healthy, node(7, {off, off, off, off, off})),
         {"node 7 powered_off " + n7}},
        {"one card of the node left healthy: the others stay cards",
         sweep("100000", healthy, node(7, {off, off, healthy, off, off})),
         {}},
        {"off, lost, offline, agent down and unread together: not one reached",
         sweep("100000", healthy, node(7, {off, lost, offline, agent_down, unread})),
         {"node 7 unreachable " + n7}},
        {"a node holding a single card: a sick card stays a card",
         sweep("100000", healthy, node(7, {off, nullptr, nullptr, nullptr, nullptr})),
         {}},
        {"a node of two cards, both off",
         sweep("100000", healthy, node(7, {nullptr, off, nullptr, off, nullptr})),
         {"node 7 powered_off 7_2 7_4"}},
        {"a failed inspection says nothing of its card's reach",
         sweep("100000", healthy, node(7, {off, off, failed, off, off})),
         {}},
        {"network findings of cards that answered",
         sweep("100000", healthy, node(7, {no_traffic, no_traffic, no_traffic, no_traffic, no_traffic})),
         {}},
        {"two nodes",
         sweep("100000", healthy,
               node(2, {lost, lost, lost, lost, lost}) + node(7, {off, off, nullptr, nullptr, nullptr})),
         {"node 2 unreachable 2_1 2_2 2_3 2_4 2_5", "node 7 powered_off 7_1 7_2"}},
        {"no card answers and the BMC names the switch",
         sweep("105006", lost),
         {"chassis switch 60", "node 1 unreachable 1_1 1_2 1_3 1_4 1_5"}},
        {"no card answers and the BMC names its own network",
         sweep("105003", unread),
         {"chassis bmc_network 60", "node 1 unreachable 1_1 1_2 1_3 1_4 1_5"}},
        {"no card answers, the BMC names another finding",
         sweep("105004", agent_down),
         {"chassis unreachable 60", "node 1 unreachable 1_1 1_2 1_3 1_4 1_5"}},
        {"the BMC's network finding while the cards answer: no cause", sweep("105003", healthy), {}},
        {"every card off, whatever the BMC says",
         sweep("105006", off),
         {"chassis powered_off 60", "node 1 powered_off 1_1 1_2 1_3 1_4 1_5"}},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got = described(shared_causes(c.reports));
        // The whole chassis's cases: the first node stands for all twelve.
        if (got.size() == 1 + CHASSIS_NODES)
            got.resize(2);
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace kestrun
