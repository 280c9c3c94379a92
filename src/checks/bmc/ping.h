#pragma once

#include <string>
#include <string_view>

#include "cli/handle_error.h"
#include "runtime/record.h"

namespace kestrun {

/// Loss "100%" and all four round-trip times 0.0, in the printed order.
Record default_ping_stats();

/// Reads the last "<target> ping statistics" summary of a ping run. Never fails: whatever
/// it cannot read keeps its default.
Record get_ping_data(std::string_view output, std::string_view target);

/// Pings `target` (default: the ping_host setting) `count` times `interval` seconds
/// apart under an outer time limit; a nonzero exit gives the defaults. Guarded: a
/// failure comes back as its text.
Guarded<Record> net_check(const std::string& target = {}, int count = 100, double interval = 0.01);

/// Prints a ping record as "key: value" pairs joined by single blanks.
std::string format_ping_stats(const Record& stats);

}  // namespace kestrun
