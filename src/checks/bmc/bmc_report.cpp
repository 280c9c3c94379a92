#include "checks/bmc/bmc_report.h"

#include <string>
#include <vector>

#include "checks/bmc/ping.h"
#include "findings/codes.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

/// Thresholds of the resource finding, tried in this order; only the first that holds
/// is named.
struct ResourceLimit {
    double PerformanceCheck::*use;
    const char* name;
    int rate;
    bool inclusive;  ///< the rate itself counts as too high
};
constexpr ResourceLimit RESOURCE_LIMITS[] = {
    {&PerformanceCheck::cpu_use, "CPU", 95, true},
    {&PerformanceCheck::mem_use, "MEM", 80, false},
    {&PerformanceCheck::disk_use, "DISK", 80, false},
};

}  // namespace

void report_version(const VersionCheck& check, WorkingState& state) {
    const std::string& version = check.system_version;
    if (check.status == "error") {
        // The first check: its finding is always primary unless a caller evaluated
        // others first; a refused finding leaves no line of its own.
        state.offer("chk_version", BMC_VERSION_CODE,
                    "BMC system version is abnormal. BMC system version: " + version + ", " +
                        repair_suggestion(handling_of(BMC_VERSION_CODE)));
        return;
    }
    state.bmc_msg.push_back("BMC system version: " + version);
}

void report_process(const std::vector<ContainerInfo>& containers, WorkingState& state) {
    std::vector<std::string> errors;
    std::vector<std::string> running;
    for (const ContainerInfo& info : containers) {
        if (info.status != "Up")
            errors.push_back(info.name + " process exception,");
        else
            running.push_back(info.name + ":" + info.version + " " + info.status + " " + info.uptime);
    }
    if (!errors.empty()) {
        errors.push_back(repair_suggestion(handling_of(BMC_PROCESS_CODE)));
        std::string text = "BMC Process: " + join(errors, ";");
        if (!state.offer("chk_process", BMC_PROCESS_CODE, text))
            state.bmc_msg.push_back(std::move(text));
    }
    if (!running.empty())
        state.bmc_msg.push_back("BMC Process: " + join(running, ";"));
}

void report_network(const NetworkCheck& check, WorkingState& state) {
    std::vector<std::string> items;
    for (const auto& [name, interface_state] : check.eth_stats) {
        if (interface_state == "up")
            continue;
        items.push_back("BMC network: " + name + " exception. Current status is: " + interface_state + " " +
                        repair_suggestion(handling_of(BMC_NETWORK_CODE, interface_state != "down")));
    }
    if (!items.empty()) {
        std::string text = join(items, ",");
        if (!state.offer("chk_network", BMC_NETWORK_CODE, text))
            state.bmc_msg.push_back(std::move(text));
    }
    // The interface finding stands before the probe is looked at: a probe that failed
    // ends the inspection with that finding still primary.
    if (failed(check.net_stats))
        throw Failure(failure_of(check.net_stats));
    state.bmc_msg.push_back(
        "BMC network connectivity: " + format_ping_stats(std::get<PingStats>(check.net_stats)) +
        ",BMC concurrent connections: " + std::to_string(check.conn_count));
}

void report_performance(const PerformanceCheck& check, WorkingState& state) {
    const std::string line =
        "BMC-CPU ratio: %" + format_real(check.cpu_use) + " (sum:%100),BMC memory ratio: %" +
        format_real(check.mem_use) + ",BMC hard disk ratio: %" + format_real(check.disk_use) +
        ",BMC load average: " + check.loadavg + ",BMC system startup time: " + check.boot_time;
    for (const ResourceLimit& limit : RESOURCE_LIMITS) {
        const double use = check.*limit.use;
        if (limit.inclusive ? use >= limit.rate : use > limit.rate) {
            // Dropped when another check already holds the primary finding.
            state.offer("chk_performance", BMC_PERFORMANCE_CODE,
                        std::string("BMC system ") + limit.name + " utilization rate is more than " +
                            std::to_string(limit.rate) + "% " +
                            repair_suggestion(handling_of(BMC_PERFORMANCE_CODE)));
            break;
        }
    }
    state.bmc_msg.push_back(line);
}

}  // namespace kestrun
