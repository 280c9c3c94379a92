// The sweep's outcomes, one row each with every mark and word that stands for it on
// the map, in the count and in the metrics; and the reports counted by outcome.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/sweep_report.h"
#include "sweep/view_style.h"

namespace kestrun {

/// One outcome of a report and how the sweep's views name it.
struct OutcomeRow {
    SweepOutcome outcome;
    std::string_view mark;  ///< the map's cell; empty: the report's code
    /// The cell's colour (an SGR sequence); a finding of a node or of the chassis is
    /// red all the same (SGR_RED).
    std::string_view color;
    std::string_view legend;        ///< the map legend's entry
    std::string_view count_word;    ///< after the number in the count line
    std::string_view metric_label;  ///< the "outcome" label of kestrun_sweep_locations
};

/// Every outcome, in the order of SweepOutcome and of the count line.
inline constexpr OutcomeRow OUTCOMES[] = {
    {SweepOutcome::healthy, "ok", SGR_GREEN, "ok healthy", "healthy", "healthy"},
    {SweepOutcome::finding, "", SGR_YELLOW, "NNNNNN finding", "with findings", "finding"},
    {SweepOutcome::failed, "FAIL", SGR_DIM, "FAIL failed", "failed", "failed"},
    {SweepOutcome::unread, "unread", SGR_CYAN, "unread data not read", "unread", "unread"},
};

constexpr bool outcomes_in_order() {
    for (std::size_t i = 0; i < std::size(OUTCOMES); ++i)
        if (static_cast<std::size_t>(OUTCOMES[i].outcome) != i)
            return false;
    return true;
}
static_assert(outcomes_in_order(), "OUTCOMES holds one row per SweepOutcome, in its order");

const OutcomeRow& outcome_row(SweepOutcome outcome);

/// Reports by outcome.
struct SweepCount {
    std::array<std::size_t, std::size(OUTCOMES)> reports{};  ///< in the order of OUTCOMES

    std::size_t of(SweepOutcome outcome) const { return reports[static_cast<std::size_t>(outcome)]; }
};

SweepCount count_reports(const std::vector<SweepReport>& reports);

/// What stands between the parts of the count line.
inline constexpr std::string_view COUNT_SEPARATOR = ", ";

/// "57 healthy", "2 with findings", "0 failed", "1 unread".
std::vector<std::string> count_parts(const SweepCount& count);

/// The parts joined: "57 healthy, 2 with findings, 0 failed, 1 unread".
std::string count_line(const SweepCount& count);

}  // namespace kestrun
