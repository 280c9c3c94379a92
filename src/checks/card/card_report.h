// The card findings: the card step evaluated into card lines and at most one finding.
#pragma once

#include <string_view>

#include "checks/card/card_data.h"
#include "findings/working_state.h"

namespace kestrun {

/// The reach findings' texts, which the sweep reads back to tell a card it could not
/// reach: the card's own ping lost every echo (online mode), and the agent's port did
/// not answer (or was not asked, every echo of the virtual IP lost).
inline constexpr std::string_view CARD_NETWORK_LOST = "Card unable to connect to the network";
inline constexpr std::string_view CARD_AGENT_ERROR = "Card Agent connection status: ERROR";

/// Evaluates the card step into card lines and at most one primary finding (section
/// "chk_card"): power, connectivity, agent connection, then the collected facts in
/// order. Later card findings become card lines, are dropped, or, for a primary 305002,
/// are chained onto its message, as each fact's rule says. Throws Failure where a
/// collected value that must be a number or a record is the text of a failed step; the
/// card-data lines of this card are then lost, the lines before them stay.
void report_card(const CardCheck& check, const CardContext& context, WorkingState& state);

}  // namespace kestrun
