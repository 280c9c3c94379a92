// The findings of one run as they come in: the main one, the BMC lines and the card lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrun {

/// The words that part a finding's reason from its handling.
inline constexpr std::string_view REPAIR_SUGGESTION = "Repair suggestion:";
/// The handling of most findings.
inline constexpr std::string_view MANUAL_REPAIR = "Manual repair";

/// "Repair suggestion: " followed by `handling`: the end of a finding message.
std::string repair_suggestion(std::string_view handling);

/// What one inspection has gathered so far: the report lines of each side and the
/// primary finding (the first finding offered, never replaced).
struct WorkingState {
    std::string section = "inspect";    ///< section of the primary finding
    std::vector<std::string> card_msg;  ///< card lines
    std::vector<std::string> bmc_msg;   ///< BMC lines
    std::string code;                   ///< empty while there is no primary finding
    std::string code_msg;

    bool has_primary() const { return !code.empty(); }

    /// Offers a finding: it becomes the primary finding when there is none yet.
    /// Returns true when it did; false leaves the caller to file or drop the text.
    bool offer(std::string_view finding_section, std::string_view finding_code, std::string message);
};

/// Cuts a finding message at REPAIR_SUGGESTION into the reason (before the first
/// occurrence) and the handling (after the last), both trimmed; without one, both are the
/// whole message.
std::pair<std::string, std::string> split_reason_handle(std::string_view message);

}  // namespace kestrun
