/*
 * Keeps the first finding of a run and takes finding messages apart again.
 */
#include "findings/working_state.h"

#include <utility>

#include "runtime/text.h"

namespace kestrun {

bool WorkingState::offer(std::string_view finding_section, std::string_view finding_code,
                         std::string message) {
    // A non-empty code marks the place as taken, so an offer needs one to hold against later
    // offers.
    if (has_primary())
        return false;
    section = finding_section;
    code = finding_code;
    code_msg = std::move(message);
    return true;
}

std::string repair_suggestion(std::string_view handling) {
    return std::string(REPAIR_SUGGESTION) + " " + std::string(handling);
}

std::pair<std::string, std::string> split_reason_handle(std::string_view message) {
    const auto pieces = split(message, REPAIR_SUGGESTION);
    return {std::string(trim(pieces.front())), std::string(trim(pieces.back()))};
}

}  // namespace kestrun
