#include "checks/bmc/bmc_report.h"

#include <string>
#include <vector>

#include "checks/bmc/ping.h"
#include "report/codes.h"
#include "runtime/failure.h"
#include "runtime/json_writer.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

/// Thresholds of the resource finding, tried in this order; only the first that holds
/// is named.
struct ResourceLimit {
    const char* key;
    const char* name;
    int rate;
    bool inclusive;  ///< the rate itself counts as too high
};
constexpr ResourceLimit RESOURCE_LIMITS[] = {
    {"cpu_use", "CPU", 95, true},
    {"mem_use", "MEM", 80, false},
    {"disk_use", "DISK", 80, false},
};

const Record& field(const Record& record, const char* key) {
    if (!record.is_object() || !record.contains(key))
        throw Failure(std::string("check record has no ") + key);
    return record.at(key);
}

std::string text_field(const Record& record, const char* key) {
    const Record& value = field(record, key);
    if (!value.is_string())
        throw Failure(std::string("check record field ") + key + " is not a text");
    return value.get<std::string>();
}

double real_field(const Record& record, const char* key) {
    const Record& value = field(record, key);
    if (!value.is_number())
        throw Failure(std::string("check record field ") + key + " is not a number");
    return value.get<double>();
}

std::string integer_text(const Record& record, const char* key) {
    const Record& value = field(record, key);
    if (!value.is_number_integer())
        throw Failure(std::string("check record field ") + key + " is not an integer");
    return value.dump();
}

}  // namespace

void report_version(const Record& version_check, WorkingState& state) {
    const std::string version = text_field(field(version_check, "data"), "system_version");
    if (text_field(version_check, "status") == "error") {
        // The first check: its finding is always primary unless a caller evaluated
        // others first; a refused finding leaves no line of its own.
        state.offer("chk_version", BMC_VERSION_CODE,
                    "BMC system version is abnormal. BMC system version: " + version +
                        ", Repair suggestion: Manual repair");
        return;
    }
    state.bmc_msg.push_back("BMC system version: " + version);
}

void report_process(const Record& containers, WorkingState& state) {
    if (!containers.is_array())
        throw Failure("container check record is not a list");
    std::vector<std::string> errors;
    std::vector<std::string> running;
    for (const Record& info : containers) {
        const std::string name = text_field(info, "name");
        const std::string status = text_field(info, "status");
        if (status != "Up")
            errors.push_back(name + " process exception,");
        else
            running.push_back(name + ":" + text_field(info, "version") + " " + status + " " +
                              text_field(info, "uptime"));
    }
    if (!errors.empty()) {
        errors.push_back("Repair suggestion: restart the process and modify it to the correct configuration");
        std::string text = "BMC Process: " + join(errors, ";");
        if (!state.offer("chk_process", BMC_PROCESS_CODE, text))
            state.bmc_msg.push_back(std::move(text));
    }
    if (!running.empty())
        state.bmc_msg.push_back("BMC Process: " + join(running, ";"));
}

void report_network(const Record& network_check, WorkingState& state) {
    const Record& interfaces = field(network_check, "eth_stats");
    if (!interfaces.is_object())
        throw Failure("network check field eth_stats is not a record");
    std::vector<std::string> items;
    for (const auto& [name, state_value] : interfaces.items()) {
        if (!state_value.is_string())
            throw Failure("interface state of " + name + " is not a text");
        const std::string interface_state = state_value.get<std::string>();
        if (interface_state == "up")
            continue;
        items.push_back(
            "BMC network: " + name + " exception. Current status is: " + interface_state +
            " Repair suggestion: " +
            (interface_state == "down" ? "Try to restart the network" : "Network failure, Manual repair"));
    }
    if (!items.empty()) {
        std::string text = join(items, ",");
        if (!state.offer("chk_network", BMC_NETWORK_CODE, text))
            state.bmc_msg.push_back(std::move(text));
    }
    // The interface finding stands before the probe is looked at: a probe that failed
    // ends the inspection with that finding still primary.
    const Record& probe = field(network_check, "net_stats");
    if (probe.is_string())
        throw Failure(probe.get<std::string>());
    state.bmc_msg.push_back("BMC network connectivity: " + format_ping_stats(probe) +
                            ",BMC concurrent connections: " + integer_text(network_check, "conn_count"));
}

void report_performance(const Record& performance_check, WorkingState& state) {
    const double cpu = real_field(performance_check, "cpu_use");
    const double mem = real_field(performance_check, "mem_use");
    const double disk = real_field(performance_check, "disk_use");
    const std::string line = "BMC-CPU ratio: %" + format_real(cpu) + " (sum:%100),BMC memory ratio: %" +
                             format_real(mem) + ",BMC hard disk ratio: %" + format_real(disk) +
                             ",BMC load average: " + text_field(performance_check, "loadavg") +
                             ",BMC system startup time: " + text_field(performance_check, "boot_time");
    for (const ResourceLimit& limit : RESOURCE_LIMITS) {
        const double use = real_field(performance_check, limit.key);
        if (limit.inclusive ? use >= limit.rate : use > limit.rate) {
            // Dropped when another check already holds the primary finding.
            state.offer("chk_performance", BMC_PERFORMANCE_CODE,
                        std::string("BMC system ") + limit.name + " utilization rate is more than " +
                            std::to_string(limit.rate) + "% Repair suggestion: Manual repair");
            break;
        }
    }
    state.bmc_msg.push_back(line);
}

}  // namespace kestrun
