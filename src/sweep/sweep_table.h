// The sweep's counts of outcomes and their count line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/sweep_report.h"

namespace kestrun {

struct SweepCount {
    std::size_t healthy = 0;
    std::size_t findings = 0;
    std::size_t failed = 0;
    std::size_t unread = 0;
};

SweepCount count_reports(const std::vector<SweepReport>& reports);

/// What stands between the parts of the count line.
inline constexpr std::string_view COUNT_SEPARATOR = ", ";

/// "57 healthy", "2 with findings", "0 failed", "1 unread".
std::vector<std::string> count_parts(const SweepCount& count);

/// The parts joined: "57 healthy, 2 with findings, 0 failed, 1 unread".
std::string count_line(const SweepCount& count);

}  // namespace kestrun
