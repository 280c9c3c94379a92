#pragma once

#include <string>

#include "runtime/record.h"

namespace kestrun {

/// One repair run for a result code.
class BMCRepair {
public:
    /// With a task id, creates the state directory (throws Failure when it cannot).
    BMCRepair(int node, int card, std::string inspect_code, const std::string& task_id);

    /// The RepairResult: "code", "fixed", "message". Throws only when the result cannot be
    /// written to the state file.
    Record run();

    const int node;
    const int card;
    const std::string inspect_code;
    const std::string conf_path;

private:
    Record _bmc_repair();
    std::string burn_card();
};

}  // namespace kestrun
