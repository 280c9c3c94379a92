// The ping probe shared by every connectivity check, and the reader of its summary.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/guard.h"

namespace kestrun {

/// Packet loss and round-trip times of one ping run. The defaults stand for "no reply".
struct PingStats {
    std::string loss = "100%";  ///< as the summary prints it, percent sign included
    /// Round-trip figures in milliseconds, in printed order: "rtt_min", "rtt_avg",
    /// "rtt_max", "rtt_mdev", then "rtt_<name>" for any other field a summary names.
    std::vector<std::pair<std::string, double>> rtt = {
        {"rtt_min", 0.0}, {"rtt_avg", 0.0}, {"rtt_max", 0.0}, {"rtt_mdev", 0.0}};

    /// Stores a figure in its place, or after the others when the name is new.
    void set_rtt(const std::string& key, double value);

    friend bool operator==(const PingStats&, const PingStats&) = default;
};

/// Reads the last "<target> ping statistics" summary of a ping run. Never fails: whatever
/// it cannot read keeps its default.
PingStats get_ping_data(std::string_view output, std::string_view target);

/// Pings `target` (default: the ping_host setting) `count` times `interval` seconds
/// apart under an outer time limit; a nonzero exit gives the defaults. Guarded: a
/// failure comes back as its text.
Guarded<PingStats> net_check(const std::string& target = {}, int count = 100, double interval = 0.01);

/// "loss: 0% rtt_min: 0.045 ...": every figure as "key: value", joined by single blanks.
std::string format_ping_stats(const PingStats& stats);

}  // namespace kestrun
