/*
 * Gathers the network check in three steps: the kernel's interface tables are judged against the
 * watched list, the ping host is probed, and the established connections are counted. A failed
 * probe travels inside the result as a guarded value, while a failed interface listing or count
 * throws and leaves no result at all.
 */
#include "checks/bmc/network.h"

#include <limits>
#include <optional>
#include <string>

#include "checks/bmc/ping.h"
#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"

namespace kestrun {

std::vector<InterfaceState> interface_states(const InterfaceTables& tables) {
    std::vector<InterfaceState> states;
    for (const WatchedInterface& watched : WATCHED_INTERFACES) {
        const std::string name(watched.name);
        const bool has_address = tables.with_address.count(name) != 0;
        const auto flag = tables.up.find(name);
        std::string state = "up";
        if (!watched.needs_up) {
            if (!has_address)
                state = "error";
        } else if (!has_address || flag == tables.up.end()) {
            state = "error";
        } else if (!flag->second) {
            state = "down";
        }
        states.push_back({name, state});
    }
    return states;
}

int parse_conn_count(std::string_view text) {
    const std::optional<long long> count = read_integer(text);
    // The range test must come before the cast: 2147483648 fits a long long but not an int, and is
    // refused here instead of being narrowed to another number.
    if (!count || *count < std::numeric_limits<int>::min() || *count > std::numeric_limits<int>::max())
        throw Failure("connection count is not an integer: '" + std::string(text) + "'");
    return static_cast<int>(*count);
}

NetworkCheck chk_network() {
    NetworkCheck check;
    check.eth_stats = interface_states(read_interfaces());
    check.net_stats = net_check();
    check.conn_count = parse_conn_count(output_unless_stopped(exec_cmd(CONN_COUNT_COMMAND), "netstat"));
    return check;
}

}  // namespace kestrun
