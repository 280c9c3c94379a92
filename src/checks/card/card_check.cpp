#include "checks/card/card_check.h"

#include <utility>

#include "runtime/failure.h"

namespace kestrun {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// The utility's answer with its error messages, ended after 3 seconds; the exit status
/// says nothing the text does not.
std::string power_answer(const CommandRunner& run, const std::string& arguments) {
    return run("timeout 3 " + std::string(POWER_UTILITY) + " status " + arguments + " 2>&1").stdout_text;
}

}  // namespace

CardEdges::CardEdges()
    : ping([](const std::string& target) { return net_check(target); }),
      agent_listens([](const std::string& host) { return kestrun::agent_listens(host); }) {}

CardStatus card_power_status(std::string_view output) {
    if (contains(output, "busid"))
        return {"error", std::string(BUS_FAULT_MSG)};
    if (contains(output, "power on"))
        return {"on", ""};
    return {"off", ""};
}

CardCheck chk_card(const CardContext& context, const CardEdges& edges) {
    CardCheck check;
    const std::string node = std::to_string(context.node);
    if (contains(power_answer(edges.run, node), "busid")) {
        // A bus fault on the node: its cards cannot be asked. This is the board fault the
        // card-level answer reports in the same words.
        check.card_status = {"error", std::string(BUS_FAULT_MSG)};
        return check;
    }
    check.card_status = card_power_status(power_answer(edges.run, node + " " + std::to_string(context.card)));
    if (check.card_status.status != "on")
        return check;

    Guarded<PingStats> ping = edges.ping(context.vir_ip);
    if (const auto* text = std::get_if<std::string>(&ping))
        throw Failure(*text);
    CardReach reach;
    reach.card_net_stats = std::move(std::get<PingStats>(ping));
    if (reach.card_net_stats.loss != "100%")
        reach.agent_status = edges.agent_listens(context.vir_ip);

    reach.card_info = CardInspect(context.node, context.card, edges.run).card_inspect(context.online);
    if (auto* data = std::get_if<CardData>(&reach.card_info);
        data != nullptr && context.online && data->ping) {
        reach.card_net_stats = std::move(*data->ping);
        data->ping.reset();
    }
    check.reach = std::move(reach);
    return check;
}

}  // namespace kestrun
