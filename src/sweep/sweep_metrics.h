// The sweep's metrics in Prometheus's text format.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "sweep/sweep_report.h"

namespace kestrun {

/// What the sweep as a whole adds to its reports' metrics.
struct SweepSummary {
    std::time_t ended = 0;  ///< Unix seconds
    double seconds = 0.0;   ///< how long the sweep ran
    std::size_t cards = 0;  ///< cards found
};

/// The sweep in Prometheus's text exposition format (0.0.4, what node_exporter's
/// textfile collector reads): per location its health, code and inspection time, per
/// card the figures its report carries, per sweep its end, length, counts and the
/// tool's version. Every family has its HELP and TYPE lines. Label values are the
/// locations, outcomes and the version only, never a peer's text, so the number of
/// series is bounded by the chassis. `reports` are in location order.
std::string metrics_text(const std::vector<SweepReport>& reports, const SweepSummary& summary);

}  // namespace kestrun
