/*
 * Turns the reports of one sweep into the causes that several cards share. shared_causes sorts
 * each card's report with card_contact, counts the answer once for the chassis and once for the
 * card's node, and then lets first_rule match each count against CAUSE_RULES. The BMC's report is
 * not counted as a card: its code is kept beside the chassis count, where it can name the network
 * or the switch as the cause.
 */
#include "sweep/shared_cause.h"

#include <cstddef>
#include <variant>

#include "findings/chassis.h"
#include "findings/codes.h"
#include "findings/report_words.h"
#include "sweep/card_figures.h"

namespace kestrun {

namespace {

/// How the cards of a node, or of the chassis, were reached; and the BMC's code.
struct ReachCount {
    std::size_t present = 0;
    std::size_t powered_off = 0;
    std::size_t unreachable = 0;
    std::string_view bmc_code;

    void add(CardContact reach) {
        ++present;
        powered_off += reach == CardContact::powered_off ? 1 : 0;
        unreachable += reach == CardContact::unreachable ? 1 : 0;
    }
};

/// Two cards at least, and not one reached: one sick card stays a card.
bool none_reached(const ReachCount& c) {
    // A card of unknown reach is counted in present alone, so one is enough to keep a cause from
    // being named: of 8 present, 5 off and 2 unreachable make 7, not 8.
    return c.present >= 2 && c.powered_off + c.unreachable == c.present;
}
bool all_powered_off(const ReachCount& c) {
    return none_reached(c) && c.powered_off == c.present;
}
/// No card reached, and not because all are off: the BMC's finding then says why.
bool none_answered(const ReachCount& c, std::string_view bmc_code) {
    return none_reached(c) && !all_powered_off(c) && c.bmc_code == bmc_code;
}

/// One rule of the shared causes: the first row of a scope whose test holds names the
/// cause.
struct CauseRule {
    CauseScope scope;
    std::string_view name;
    bool (*holds)(const ReachCount&);
    std::string_view words;
};

// Row order matters, as the first match wins. none_reached also holds when all cards are off, so
// powered_off and the rows that ask for a BMC code must stand before unreachable. With 4 cards, 4
// off give powered_off; 3 off and 1 unreachable give unreachable, or bmc_network when the BMC's
// code says so.
constexpr CauseRule CAUSE_RULES[] = {
    {CauseScope::chassis, "bmc_network",
     [](const ReachCount& c) { return none_answered(c, BMC_NETWORK_CODE); },
     "no card reached, the BMC's network is down"},
    {CauseScope::chassis, "switch", [](const ReachCount& c) { return none_answered(c, SWITCH_CODE); },
     "no card reached, the switch is down"},
    {CauseScope::chassis, "powered_off", all_powered_off, "every card powered off"},
    {CauseScope::chassis, "unreachable", none_reached, "no card reached"},
    {CauseScope::node, "powered_off", all_powered_off, "every card powered off"},
    {CauseScope::node, "unreachable", none_reached, "no card reached"},
};

const CauseRule* first_rule(CauseScope scope, const ReachCount& count) {
    for (const CauseRule& rule : CAUSE_RULES)
        if (rule.scope == scope && rule.holds(count))
            return &rule;
    return nullptr;
}

}  // namespace

std::string SharedCause::where() const {
    return scope == CauseScope::chassis ? "chassis" : "node " + std::to_string(node);
}

CardContact card_contact(const SweepReport& report) {
    if (!report.cardinfo || report.code == EXCEPTION_CODE)
        return CardContact::unknown;
    if (report.outcome() == SweepOutcome::healthy)
        return CardContact::reached;
    if (report.code == CARD_STATUS_CODE)
        return CardContact::powered_off;
    // A primary reach finding stands in the reason; the others are among the card lines,
    // which the figures read.
    if (report.code == CARD_NETWORK_CODE &&
        (report.reason == CARD_NETWORK_LOST || report.reason == card_line(CARD_AGENT_LABEL, CARD_LINE_ERROR)))
        return CardContact::unreachable;
    if (report.code == BOARD_ERROR_CODE || report.code == CARD_STATUS_TIMEOUT_CODE)
        return CardContact::unknown;
    const CardFigures figures = read_card_figures(*report.cardinfo);
    // An absent figure equals neither 1.0 nor false, so it does not count against the card: only a
    // total loss or an explicit no does. A loss of 0.75 alone leaves the card reached.
    if (figures.ping_loss_ratio == 1.0 || figures.agent_answered == false || figures.data_read == false)
        return CardContact::unreachable;
    return CardContact::reached;
}

std::vector<SharedCause> shared_causes(const std::vector<SweepReport>& reports) {
    ReachCount chassis;
    ReachCount nodes[CHASSIS_NODES];
    std::vector<std::string> cards[CHASSIS_NODES];
    for (const SweepReport& report : reports) {
        if (report.location == BMC_LOCATION) {
            chassis.bmc_code = report.code;
            continue;
        }
        const std::variant<CardSlot, SlotNameFault> named = parse_slot_name(report.location);
        const auto* slot = std::get_if<CardSlot>(&named);
        if (slot == nullptr)
            continue;
        const CardContact reach = card_contact(report);
        chassis.add(reach);
        // Nodes count from 1 and the arrays from 0, so node 3 is at index 2; parse_slot_name has
        // to give a node within 1 to CHASSIS_NODES.
        nodes[slot->node - 1].add(reach);
        cards[slot->node - 1].push_back(report.location);
    }

    std::vector<SharedCause> causes;
    if (const CauseRule* rule = first_rule(CauseScope::chassis, chassis)) {
        SharedCause cause{CauseScope::chassis, 0, rule->name, rule->words, {}};
        for (const std::vector<std::string>& node_cards : cards)
            cause.cards.insert(cause.cards.end(), node_cards.begin(), node_cards.end());
        causes.push_back(std::move(cause));
    }
    // Two nodes with one powered-off card each give a chassis cause and no node cause: the chassis
    // counts 2 cards, each node only 1, below the minimum of none_reached.
    for (int node = 1; node <= CHASSIS_NODES; ++node)
        if (const CauseRule* rule = first_rule(CauseScope::node, nodes[node - 1]))
            causes.push_back({CauseScope::node, node, rule->name, rule->words, cards[node - 1]});
    return causes;
}

}  // namespace kestrun
