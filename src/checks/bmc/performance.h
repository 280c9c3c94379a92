// The resource check: the BMC's CPU, memory, disk and load, and its start time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "checks/bmc/system_metrics.h"

namespace kestrun {

/// The BMC's resource use.
struct PerformanceCheck {
    double cpu_use = 0.0;   ///< CPU busy percent over the windows, one decimal
    double mem_use = 0.0;   ///< memory in use, percent, one decimal
    double disk_use = 0.0;  ///< space in use on "/", percent, one decimal
    std::string loadavg;    ///< the three load averages joined by single blanks
    std::string boot_time;  ///< local time, "%Y-%m-%d %H:%M:%S"
};

/// Number of one-second windows the CPU use is averaged over.
inline constexpr int CPU_WINDOWS = 5;

/// Whole-system CPU busy percent (0 to 100) between two /proc/stat texts, from their
/// "cpu" lines; 0.0 when no time passed. Throws Failure when a text has no readable
/// "cpu" line.
double cpu_busy_percent(std::string_view stat_before, std::string_view stat_after);

/// Mean busy percent of the windows between successive /proc/stat texts, one decimal.
/// Throws Failure with fewer than two texts.
double cpu_use_of(const std::vector<std::string>& stat_snapshots);

/// Memory in use, (MemTotal - MemAvailable) / MemTotal in percent, one decimal, from
/// /proc/meminfo text. Throws Failure when a key is missing or unreadable.
double mem_use_percent(std::string_view meminfo);

/// Space in use as df's Use%: used / (used + available to users), percent, one decimal.
double disk_use_percent(const FsBlocks& fs);

/// The kernel's boot time ("btime", seconds since the epoch) from /proc/stat text.
/// Throws Failure when it is missing or unreadable.
std::time_t parse_boot_time(std::string_view stat_text);

/// The 1-, 5- and 15-minute load averages of /proc/loadavg text, each in the shared
/// real format, joined by single blanks. Throws Failure when they cannot be read.
std::string parse_loadavg(std::string_view loadavg_text);

/// Samples the CPU over CPU_WINDOWS seconds and reads memory, disk, load and boot time.
/// Throws Failure when a kernel file or the file system cannot be read.
PerformanceCheck chk_performance();

}  // namespace kestrun
