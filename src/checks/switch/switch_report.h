// The switch worker's result evaluated into a finding or a BMC line.
#pragma once

#include <string_view>

#include "findings/working_state.h"

namespace kestrun {

/// The switch worker's result: a non-empty text is the switch finding, or the last BMC
/// line when another check already holds the primary finding.
void report_switch(std::string_view findings, WorkingState& state);

}  // namespace kestrun
