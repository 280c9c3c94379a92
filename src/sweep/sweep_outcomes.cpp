/*
 * Tallies reports in an array indexed by the outcome's enum value, then words that tally by
 * walking OUTCOMES, whose row order is thus the order of the parts.
 */
#include "sweep/sweep_outcomes.h"

#include "runtime/text.h"

namespace kestrun {

const OutcomeRow& outcome_row(SweepOutcome outcome) {
    // The static_assert on OUTCOMES keeps row i at enumerator value i, which this index relies on.
    return OUTCOMES[static_cast<std::size_t>(outcome)];
}

SweepCount count_reports(const std::vector<SweepReport>& reports) {
    SweepCount count;
    for (const SweepReport& report : reports)
        ++count.reports[static_cast<std::size_t>(report.outcome())];
    return count;
}

std::vector<std::string> count_parts(const SweepCount& count) {
    std::vector<std::string> parts;
    for (const OutcomeRow& row : OUTCOMES)
        parts.push_back(std::to_string(count.of(row.outcome)) + " " + std::string(row.count_word));
    return parts;
}

std::string count_line(const SweepCount& count) {
    return join(count_parts(count), COUNT_SEPARATOR);
}

}  // namespace kestrun
