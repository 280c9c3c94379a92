/*
 * Measures the BMC's resource use from kernel texts and file system counts. chk_performance takes
 * /proc/stat snapshots with pauses between them, and cpu_use_of averages the busy share of each
 * neighbouring pair; memory, disk and load are single readings taken after the last window. The
 * parsers work on text passed in and touch no file themselves. An unreadable figure throws
 * Failure, so a partly filled PerformanceCheck is not returned.
 */
#include "checks/bmc/performance.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/deadline.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

/// A kernel counter: a decimal integer, not below zero.
std::optional<std::uint64_t> to_u64(std::string_view text) {
    // Clamped as it always was: the kernel's counters stay far below the bound.
    const std::optional<long long> value = read_integer_clamped(text);
    // Negative values must go before the cast, which would turn -1 into a huge unsigned counter.
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

/// The words after `key` on the first line whose first word is exactly `key`.
std::optional<std::vector<std::string_view>> line_of(std::string_view text, std::string_view key) {
    for (const std::string_view line : split(text, "\n")) {
        auto words = split_words(line);
        // Comparing the whole first word keeps "cpu" from matching the per-core lines "cpu0",
        // "cpu1" and so on.
        if (!words.empty() && words.front() == key) {
            words.erase(words.begin());
            return words;
        }
    }
    return std::nullopt;
}

struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// Adds up one "cpu" line. For "cpu 100 0 50 800 50 0 0 0" the total is 1000 and busy is 150, since
// 800 idle and 50 iowait are left out of busy. The first four fields are required; later ones are
// counted when present.
CpuTimes cpu_times(std::string_view stat_text) {
    const auto fields = line_of(stat_text, "cpu");
    if (!fields || fields->size() < 4)
        throw Failure("/proc/stat has no readable cpu line");
    // user nice system idle iowait irq softirq steal guest guest_nice: guest time is
    // already counted in user and nice; idle and iowait are the idle part.
    CpuTimes times;
    // Stopping after eight fields leaves out guest and guest_nice, which would otherwise be
    // counted twice.
    for (std::size_t i = 0; i < fields->size() && i < 8; ++i) {
        const auto value = to_u64((*fields)[i]);
        if (!value)
            throw Failure("/proc/stat has an unreadable cpu field: " + std::string((*fields)[i]));
        times.total += *value;
        if (i != 3 && i != 4)
            times.busy += *value;
    }
    return times;
}

}  // namespace

double cpu_busy_percent(std::string_view stat_before, std::string_view stat_after) {
    const CpuTimes before = cpu_times(stat_before);
    const CpuTimes after = cpu_times(stat_after);
    // Guards both the division by zero and the unsigned subtraction below, which would wrap if the
    // total had gone backwards.
    if (after.total <= before.total)
        return 0.0;
    // Converted before subtracting, because busy may shrink between snapshots and an unsigned
    // difference would wrap. Busy 150 to 200 with total 1000 to 1200 gives 50 / 200, or 25
    // percent.
    const double busy = static_cast<double>(after.busy) - static_cast<double>(before.busy);
    const double total = static_cast<double>(after.total - before.total);
    // A counter that steps back (iowait may) must not leave 0..100.
    const double percent = busy / total * 100.0;
    return percent < 0.0 ? 0.0 : percent > 100.0 ? 100.0 : percent;
}

double cpu_use_of(const std::vector<std::string>& stat_snapshots) {
    if (stat_snapshots.size() < 2)
        throw Failure("CPU use needs at least two /proc/stat snapshots");
    double sum = 0.0;
    for (std::size_t i = 1; i < stat_snapshots.size(); ++i)
        sum += cpu_busy_percent(stat_snapshots[i - 1], stat_snapshots[i]);
    // N snapshots enclose N - 1 windows, each with equal weight. Rounding happens once, on the
    // mean, so the windows add no rounding error of their own.
    return round_half_even(sum / static_cast<double>(stat_snapshots.size() - 1), 1);
}

double mem_use_percent(std::string_view meminfo) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    for (const std::string_view line : split(meminfo, "\n")) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        if (key != "MemTotal" && key != "MemAvailable")
            continue;
        const auto words = split_words(line.substr(colon + 1));
        // Only the number after the colon is read. The unit behind it is ignored because it
        // cancels out in the ratio.
        const auto value = words.empty() ? std::nullopt : to_u64(words.front());
        if (!value)
            throw Failure("/proc/meminfo has an unreadable " + std::string(key) + " line");
        (key == "MemTotal" ? total : available) = value;
    }
    // When both keys are missing, the message names MemTotal.
    if (!total || !available)
        throw Failure(std::string("/proc/meminfo has no ") + (total ? "MemAvailable" : "MemTotal"));
    if (*total == 0)
        return 0.0;
    // Doubles let an available figure above the total come out negative instead of wrapping. A
    // total of 8000000 with 6000000 available gives 25.0.
    const double used = static_cast<double>(*total) - static_cast<double>(*available);
    return round_half_even(used / static_cast<double>(*total) * 100.0, 1);
}

double disk_use_percent(const FsBlocks& fs) {
    // free includes the reserved blocks and avail does not, so the reserve counts neither as used
    // nor as available. With 1000 blocks, 300 free and 250 available, used is 700 and the result
    // is 700 / 950, or 73.7.
    const double used = static_cast<double>(fs.blocks) - static_cast<double>(fs.free);
    const double denominator = used + static_cast<double>(fs.avail);
    // A file system that reports no blocks would otherwise divide by zero.
    if (denominator <= 0.0)
        return 0.0;
    return round_half_even(used / denominator * 100.0, 1);
}

std::time_t parse_boot_time(std::string_view stat_text) {
    const auto fields = line_of(stat_text, "btime");
    const auto value = fields && !fields->empty() ? to_u64(fields->front()) : std::nullopt;
    if (!value)
        throw Failure("/proc/stat has no readable btime");
    return static_cast<std::time_t>(*value);
}

std::string parse_loadavg(std::string_view loadavg_text) {
    // The kernel writes them with two decimals; read as reals they print as 0.52.
    const auto words = split_words(loadavg_text);
    std::vector<std::string> loads;
    for (std::size_t i = 0; i < 3; ++i) {
        // A missing word and an unreadable one fail alike; words after the third are ignored.
        const std::optional<double> load = i < words.size() ? read_real(words[i]) : std::nullopt;
        if (!load)
            throw Failure("/proc/loadavg is unreadable: '" + std::string(loadavg_text) + "'");
        loads.push_back(format_real(*load));
    }
    return join(loads, " ");
}

PerformanceCheck chk_performance() {
    // Sleep through the windows so the measurement does not load the CPU it measures.
    std::vector<std::string> snapshots{read_kernel_file("/proc/stat")};
    // One snapshot is taken before the loop and one after each pause, so five windows need six
    // snapshots.
    for (int window = 0; window < CPU_WINDOWS; ++window) {
        pause_within_run(std::chrono::seconds(1));
        snapshots.push_back(read_kernel_file("/proc/stat"));
    }
    PerformanceCheck check;
    check.cpu_use = cpu_use_of(snapshots);
    check.mem_use = mem_use_percent(read_kernel_file("/proc/meminfo"));
    check.disk_use = disk_use_percent(read_fs_blocks("/"));
    check.loadavg = parse_loadavg(read_kernel_file("/proc/loadavg"));
    // btime comes from the last snapshot already in hand, which saves another read of /proc/stat.
    check.boot_time = format_local_time(parse_boot_time(snapshots.back()));
    return check;
}

}  // namespace kestrun
