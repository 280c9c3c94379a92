#include "checks/switch/switch_inspection.h"

#include <utility>

#include "findings/codes.h"

namespace kestrun {

// The switch console session and its checks are not built yet: the worker finds nothing.
std::string chk_switch() {
    return {};
}

void report_switch(std::string_view findings, WorkingState& state) {
    if (findings.empty())
        return;
    std::string text(findings);
    if (!state.offer("chk_switch", SWITCH_CODE, text + " Repair suggestion: Manual repair"))
        state.bmc_msg.push_back(std::move(text));
}

}  // namespace kestrun
