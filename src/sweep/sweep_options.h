// The sweep's options: how it prints its reports, and whether it colours them.
#pragma once

#include <optional>
#include <string>

namespace kestrun {

/// How a sweep prints its reports.
enum class SweepFormat {
    automatic,  ///< the table when standard output is a terminal, JSON lines otherwise
    table,
    json,
    prometheus,  ///< the metrics at the end, in Prometheus's text format
};

/// Whether the terminal view is coloured.
enum class SweepColor {
    automatic,  ///< when standard output is a terminal, TERM is not "dumb" and NO_COLOR is unset or empty
    always,
    never,
};

inline constexpr int MIN_SWEEP_JOBS = 1;
inline constexpr int MAX_SWEEP_JOBS = 16;

/// The options of the sweep action, as read from the command line.
struct SweepOptions {
    /// Passed on to every card's inspection; absent: the inspection's own default.
    std::optional<std::string> mode;
    int jobs = 4;  ///< card inspections at a time, MIN_SWEEP_JOBS to MAX_SWEEP_JOBS
    SweepFormat format = SweepFormat::automatic;
    /// Where the metrics are also written, whole and atomically, once the sweep has
    /// finished; absent: nowhere.
    std::optional<std::string> textfile;
    /// Whether the map is coloured.
    SweepColor color = SweepColor::automatic;
};

}  // namespace kestrun
