#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sweep/sweep_report.h"

namespace kestrun {

/// The widest line of the table, so that it fits an 80-column terminal.
inline constexpr std::size_t TABLE_WIDTH = 79;

struct SweepCount {
    std::size_t healthy = 0;
    std::size_t findings = 0;
    std::size_t failed = 0;
    std::size_t unread = 0;
};

SweepCount count_reports(const std::vector<SweepReport>& reports);

/// "57 healthy, 2 with findings, 0 failed, 1 unread".
std::string count_line(const SweepCount& count);

/// The table for an operator, one line per report (given in location order) and the
/// count at the end: a header, the healthy rows (location and code), then the rows with
/// a finding or a failure, each marked by "!" and carrying its error level and its
/// reason cut to fit, and the unread cards, marked by "?" with the text that stands for
/// their data. The sick rows come last, next to the count, where a terminal keeps
/// them in sight. No line is wider than TABLE_WIDTH characters; control characters in a
/// reason show as blanks.
std::vector<std::string> table_lines(const std::vector<SweepReport>& reports);

/// The progress line while the cards run: "cards 23/60 · 2 findings · 14 s".
std::string progress_text(std::size_t done, std::size_t total, std::size_t findings, long long seconds);

}  // namespace kestrun
