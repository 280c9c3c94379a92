#pragma once

#include <string_view>

#include "checks/bmc/system_metrics.h"
#include "runtime/record.h"

namespace kestrun {

/// Counts the established connections; a missing netstat counts 0.
inline constexpr const char* CONN_COUNT_COMMAND = "netstat -n | grep ESTABLISHED | wc -l";

/// One BMC interface the network check watches.
struct WatchedInterface {
    std::string_view name;
    bool needs_up;  ///< false: the interface only has to exist with an address
};

/// The watched interfaces, in report order.
inline constexpr WatchedInterface WATCHED_INTERFACES[] = {{"eth0", true}, {"eth1", true}, {"eth1.13", false}};

/// {"eth0": state, "eth1": state, "eth1.13": state}, each "up", "down" or "error".
/// eth0 and eth1 must be in both tables ("error" otherwise) and are "down" when not up;
/// eth1.13 only needs an address, its up flag is not looked at.
Record interface_states(const InterfaceTables& tables);

/// The connection count: the trimmed text as a decimal integer. Throws Failure otherwise.
int parse_conn_count(std::string_view text);

}  // namespace kestrun
