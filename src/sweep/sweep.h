// The sweep: every card of the chassis inspected, a few at a time, and its output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "sweep/card_slots.h"
#include "sweep/sweep_options.h"
#include "sweep/sweep_report.h"

namespace kestrun {

/// The sweep cannot start: another sweep holds the task id. Its text is the refusal.
class SweepRefused : public Failure {
public:
    using Failure::Failure;
};

/// Seconds added to the inspection's own time limit before the sweep stops an
/// inspection: time for it to stop its work and write its report.
inline constexpr int INSPECTION_GRACE_SECONDS = 5;

/// How long the sweep lets one inspection run: `inspect_timeout` and the grace; 0 (no
/// limit) when the inspection has none.
int inspection_bound(int inspect_timeout);

/// The command line of one inspection by the tool's own `binary`: the BMC and the
/// switch without a slot, otherwise that card alone, with `--mode` when one was given.
std::string inspection_command(const std::string& binary, const std::optional<CardSlot>& slot,
                               const std::optional<std::string>& mode);

/// One sweep over the chassis: finds the cards, inspects the BMC and the switch alone,
/// then the cards `jobs` at a time, each inspection a run of the tool's own binary
/// exactly as `kestrun inspect` runs it; prints the reports as JSON lines in location
/// order (the BMC first) as they are ready, or a table at the end.
class ChassisSweep {
public:
    /// With a task id, makes or checks the state directory (throws Failure when it
    /// cannot be used) and holds the task for the sweep's life: SweepRefused while
    /// another sweep holds it, as two writers of one state file would garble it.
    ChassisSweep(SweepOptions options, const std::string& task_id);

    /// Runs the sweep once, within the setting sweep_timeout: past it, the running
    /// inspections are stopped with all they started, and every location without a
    /// report gets a stand-in (code 100001). The exit status: 0 when every report is
    /// healthy, 1 when one is not. Throws Failure when the sweep cannot go on (its state
    /// file, standard output or metrics file failed), after the running inspections ended.
    int run();

    /// Where the state file lives; empty without a task id.
    const std::string& state_path() const { return state_path_; }

private:
    const SweepOptions options_;
    const std::string state_path_;
    std::optional<FileLock> task_lock_;  ///< held with a task id
};

}  // namespace kestrun
