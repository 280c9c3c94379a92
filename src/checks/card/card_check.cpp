/*
 * Examines one card in stages, each deciding whether the next is worth running: node power, card
 * power, ping, agent probe, then the collection over the bridge. A card that is not on returns
 * early with reach left empty. CardEdges lets a caller replace the agent probe.
 */
#include "checks/card/card_check.h"

#include <utility>

#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

std::string power_status(const std::string& arguments) {
    return exec_cmd("timeout 3 " + std::string(POWER_UTILITY) + " status " + arguments + " 2>&1").stdout_text;
}

}  // namespace

std::string node_power_answer(int node) {
    return power_status(std::to_string(node));
}

std::string power_answer(const CardSlot& slot) {
    return power_status(std::to_string(slot.node) + " " + std::to_string(slot.card));
}

CardEdges::CardEdges()
    : agent_listens([](const std::string& host) { return kestrun::agent_listens(host); }) {}

CardStatus card_power_status(std::string_view output) {
    switch (read_power_answer(output)) {
        case PowerState::error:
            return {PowerState::error, std::string(BUS_FAULT_MSG)};
        case PowerState::on:
            return {PowerState::on, ""};
        default:
            // An empty slot reads as a card that is off.
            return {PowerState::off, ""};
    }
}

CardCheck chk_card(const CardContext& context, const CardEdges& edges) {
    CardCheck check;
    if (read_power_answer(node_power_answer(context.slot.node)) == PowerState::error) {
        // A bus fault on the node: its cards cannot be asked. This is the board fault the
        // card-level answer reports in the same words.
        check.card_status = {PowerState::error, std::string(BUS_FAULT_MSG)};
        return check;
    }
    check.card_status = card_power_status(power_answer(context.slot));
    if (check.card_status.status != PowerState::on)
        return check;

    Guarded<PingStats> ping = net_check(context.vir_ip);
    // Lost packets are a normal answer with loss "100%"; only a probe that could not be carried
    // out throws.
    if (failed(ping))
        throw Failure(failure_of(ping));
    CardReach reach;
    reach.card_net_stats = std::move(std::get<PingStats>(ping));
    // When the probe is skipped, agent_status keeps its default true, so an unreachable card is
    // not recorded as refusing the agent port.
    if (reach.card_net_stats.loss != "100%")
        reach.agent_status = edges.agent_listens(context.vir_ip);

    reach.card_info = CardInspect(context.slot).card_inspect(context.online);
    // get_if gives null when the collection failed; the BMC's own ping then stays in place.
    if (auto* data = std::get_if<CardData>(&reach.card_info);
        data != nullptr && context.online && data->ping) {
        reach.card_net_stats = std::move(*data->ping);
        // A moved-from optional still counts as filled, so it is emptied to leave the ping in
        // card_net_stats alone.
        data->ping.reset();
    }
    check.reach = std::move(reach);
    return check;
}

}  // namespace kestrun
