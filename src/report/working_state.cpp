/*
 * Stores a finding's section, code and text only while has_primary() is false; otherwise it
 * returns false and changes nothing.
 */
#include "report/working_state.h"

#include <utility>

namespace kestrun {

bool WorkingState::offer(std::string_view finding_section, std::string_view finding_code,
                         std::string message) {
    if (has_primary())
        return false;
    section = finding_section;
    code = finding_code;
    code_msg = std::move(message);
    return true;
}

}  // namespace kestrun
