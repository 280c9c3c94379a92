#pragma once

#include <functional>
#include <string>

#include "runtime/record.h"
#include "runtime/state_file.h"

namespace kestrun {

/// Writes one section of a state file; `set_config` unless a test replaces it.
using ConfigWriter =
    std::function<void(const std::string& section, const IniOptions& options, const std::string& path)>;

/// One inspection run: the BMC, the switch (on a worker) and optionally one card.
class BMCInspect {
public:
    /// Creates the state directory when a task id is given (throws Failure when it cannot).
    BMCInspect(int node, int card, const std::string& task_id, const std::string& mode,
               ConfigWriter write_config = set_config);

    /// Runs the whole inspection once and returns the InspectReport. Throws only when the
    /// result section cannot be written.
    Record run(int inspect_bmc, int inspect_switch);

    /// Records a progress step (or, with `total`, the number of steps) in the state file.
    void set_process_step(int step, bool total = false);

    // The checks of the BMC side; each returns its record and throws Failure when it
    // cannot complete.
    static Record chk_version();
    static Record chk_process();
    Record chk_network();
    static Record chk_performance();
    /// The switch worker's function: the switch findings joined by ",", or "".
    std::string chk_switch();

    const int node;
    const int card;
    const bool online;         ///< mode "online"; any other mode probes the virtual IP
    const std::string vir_ip;  ///< 5.5.13.(node*5+card+95)
    const std::string inspect_path;
    const bool inspect_card;   ///< a card location was given
    const std::string conf_path;  ///< state file; empty without a task id

private:
    Record _generate_report(int inspect_bmc, int inspect_switch);

    ConfigWriter write_config_;
};

}  // namespace kestrun
