// The card step: the power query, the reach of the card and the collection of its facts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "checks/card/agent_probe.h"
#include "checks/card/card_data.h"
#include "checks/card/card_inspect.h"
#include "findings/chassis.h"

namespace kestrun {

/// The pair a power answer mentioning "busid" gives: a bus fault of the board.
inline constexpr std::string_view BUS_FAULT_MSG = "0x23 or 0x70";

/// What the card step reaches that no program on PATH can stand in for in a test; the
/// default is the real one.
struct CardEdges {
    /// False only when the agent port refused the connection; other connect failures throw.
    std::function<bool(const std::string& host)> agent_listens;

    CardEdges();
};

/// The power utility's answer for a node, with its error messages, ended after 3 seconds;
/// the exit status says nothing the text does not.
std::string node_power_answer(int node);
/// The same for one card: what the card step reads and the sweep asks of a slot that
/// the bridge does not list.
std::string power_answer(const CardSlot& slot);

/// The card-level power answer: "busid" is a bus fault ("error"), else "power on" is on,
/// anything else (power off, not present, nothing after the time limit) is off.
CardStatus card_power_status(std::string_view output);

/// The card step: power queries (each under a 3-second limit), then for a card that is on
/// the BMC's ping of its virtual IP, the agent probe (unless every ping was lost) and the
/// collection over the bridge. In online mode the card's own ping replaces the BMC's.
/// Throws Failure when the ping or the probe fails in a way that is no answer.
CardCheck chk_card(const CardContext& context, const CardEdges& edges = {});

}  // namespace kestrun
