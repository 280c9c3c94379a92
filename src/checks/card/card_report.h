// The card findings: the card step evaluated into card lines and at most one finding.
#pragma once

#include "checks/card/card_data.h"
#include "findings/working_state.h"

namespace kestrun {

/// Evaluates the card step into card lines and at most one primary finding (section
/// "chk_card"): power, connectivity, agent connection, then the collected facts in
/// order. Later card findings become card lines, are dropped, or, for a primary 305002,
/// are chained onto its message, as each fact's rule says. Throws Failure where a
/// collected value that must be a number or a record is the text of a failed step; the
/// card-data lines of this card are then lost, the lines before them stay.
void report_card(const CardCheck& check, const CardContext& context, WorkingState& state);

}  // namespace kestrun
