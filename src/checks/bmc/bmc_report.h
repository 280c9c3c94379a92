// Evaluation of each BMC check into BMC lines and at most one finding.
#pragma once

#include <string_view>
#include <vector>

#include "checks/bmc/containers.h"
#include "checks/bmc/network.h"
#include "checks/bmc/performance.h"
#include "checks/bmc/version.h"
#include "findings/working_state.h"

namespace kestrun {

void report_version(const VersionCheck& check, WorkingState& state);
void report_process(const std::vector<ContainerInfo>& containers, WorkingState& state);
/// Throws Failure with the probe's text when the probe failed (after offering the
/// interface finding).
void report_network(const NetworkCheck& check, WorkingState& state);
void report_performance(const PerformanceCheck& check, WorkingState& state);

}  // namespace kestrun
