// The sweep's terminal view: the map of the chassis and its legend.
#pragma once

#include <string>
#include <vector>

#include "sweep/sweep_report.h"
#include "sweep/view_style.h"

namespace kestrun {

/// Characters in every cell of the map: a card code fits.
inline constexpr std::size_t MAP_CELL_WIDTH = 6;

/// The sweep's view for an operator at a terminal, from the reports in location order:
///
///   - the BMC and switch line: the BMC's cell, then the switch's ("ok", 105006, or
///     "unknown" when the BMC's own finding or failure hides it);
///   - the map: a header of card numbers, then one row per node (1 to 12), one cell
///     per card: "ok", the code of a finding, "FAIL" (code 100001), "unread" (code
///     100000 but the card's data not read) or "-" (no card there);
///   - a legend of those marks;
///   - one line per location that is not healthy: "!" (a finding or a failure) or "?"
///     (unread), location, code, error level and reason cut to fit;
///   - the count.
///
/// No line is wider than `style.columns` - 1 characters: below 48 columns the map drops
/// its "node" and "card" words, and the reasons are cut to what is left. Control
/// characters and bytes that are not UTF-8 in a peer's text show as blanks. With
/// `style.color` the marks and codes are coloured by what they mean; the text alone
/// says the same.
std::vector<std::string> chassis_map_lines(const std::vector<SweepReport>& reports, const ViewStyle& style);

}  // namespace kestrun
