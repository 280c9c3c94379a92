/*
 * Offers the switch finding with its repair suggestion to the working state; if refused, the bare
 * text becomes a BMC line.
 */
#include "checks/switch/switch_report.h"

#include <string>
#include <utility>

#include "findings/codes.h"

namespace kestrun {

void report_switch(std::string_view findings, WorkingState& state) {
    if (findings.empty())
        return;
    std::string text(findings);
    if (!state.offer("chk_switch", SWITCH_CODE, text + " " + repair_suggestion(handling_of(SWITCH_CODE))))
        state.bmc_msg.push_back(std::move(text));
}

}  // namespace kestrun
