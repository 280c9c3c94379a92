#pragma once

#include <string_view>

#include "report/working_state.h"
#include "runtime/record.h"

namespace kestrun {

// Evaluation of each BMC check's record into BMC lines and at most one finding.
// Each throws Failure when the record cannot be evaluated.
void report_version(const Record& version_check, WorkingState& state);
void report_process(const Record& containers, WorkingState& state);
void report_network(const Record& network_check, WorkingState& state);
void report_performance(const Record& performance_check, WorkingState& state);

/// The switch worker's result: a non-empty text is the switch finding.
void report_switch(std::string_view findings, WorkingState& state);

}  // namespace kestrun
