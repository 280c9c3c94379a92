// The network check: the BMC's watched interfaces, its connectivity and its connection count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/bmc/ping.h"
#include "checks/bmc/system_metrics.h"
#include "runtime/guard.h"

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

/// One watched interface and its state: "up", "down" or "error".
struct InterfaceState {
    std::string name;
    std::string state;

    friend bool operator==(const InterfaceState&, const InterfaceState&) = default;
};

/// What the network check saw.
struct NetworkCheck {
    std::vector<InterfaceState> eth_stats;  ///< eth0, eth1, eth1.13 in this order
    Guarded<PingStats> net_stats;           ///< the probe of the ping host, or its failure
    int conn_count = 0;                     ///< established connections
};

/// The watched interfaces' states in report order. eth0 and eth1 must be in both tables
/// ("error" otherwise) and are "down" when not up; eth1.13 only needs an address, its up
/// flag is not looked at.
std::vector<InterfaceState> interface_states(const InterfaceTables& tables);

/// The connection count: the trimmed text as a decimal integer. Throws Failure otherwise.
int parse_conn_count(std::string_view text);

/// Interfaces, the probe of the ping host, and the connection count. Throws Failure
/// when the interfaces cannot be listed or the count is not an integer.
NetworkCheck chk_network();

}  // namespace kestrun
