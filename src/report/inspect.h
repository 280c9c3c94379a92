// One inspection run: its steps, its task state and its report.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "checks/card/card_data.h"
#include "findings/chassis.h"
#include "findings/working_state.h"
#include "report/custom_thread.h"
#include "runtime/record.h"
#include "runtime/state_file.h"

namespace kestrun {

/// Where an inspection keeps its task state file and how it writes it.
struct StateFileAccess {
    std::string directory = "/tmp/kestrun/inspect";
    std::function<void(const std::string& section, const IniOptions& options, const std::string& path)>
        write = set_config;
};

/// The card step's checks; the real ones talk to the chassis.
using CardCheckFn = std::function<CardCheck(const CardContext&)>;

/// One inspection run: the BMC, the switch (on a worker) and optionally one card.
class BMCInspect {
public:
    /// Creates the state directory when a task id is given (throws Failure when it cannot).
    /// `card_check` stands in for the card's checks (default: the real ones).
    /// Without a slot no card is inspected.
    BMCInspect(std::optional<CardSlot> slot, const std::string& task_id, const std::string& mode,
               StateFileAccess state_file = {}, CardCheckFn card_check = {});
    BMCInspect(const BMCInspect&) = delete;
    BMCInspect& operator=(const BMCInspect&) = delete;
    /// Joins a switch worker that is still running.
    ~BMCInspect();

    /// Runs the whole inspection once and returns the InspectReport. Throws only when the
    /// result section cannot be written.
    Record run(int inspect_bmc, int inspect_switch);

    /// Records a progress step (or, with `total`, the number of steps) in the state file.
    void set_process_step(int step, bool total = false);

    /// The switch worker's function: the switch findings joined by ",", or "".
    std::string chk_switch() const;

    /// The card step: power, reach and the facts collected over the bridge.
    CardCheck chk_card() const;

    const std::optional<CardSlot> slot;  ///< the card to inspect, if any
    const bool online;                   ///< mode "online"; any other mode probes the virtual IP
    const std::string inspect_path;
    const std::string conf_path;  ///< state file; empty without a task id

private:
    /// What one run inspects.
    struct Request {
        bool bmc;
        bool switch_;
        bool card;
    };
    /// One step of the inspection; the rows of STEPS in their order make the run.
    struct Step {
        const char* name;  ///< names the step in failure texts
        bool (*runs)(const Request&);
        bool numbered;  ///< writes a progress step of its own before it runs
        /// Starts a check that runs alongside the others (before the first step); or null.
        void (*begin)(BMCInspect&);
        /// Runs the check (or waits for it) and reports its record into the state.
        void (*check)(BMCInspect&, WorkingState&);
    };
    static const Step STEPS[];

    Record _generate_report(int inspect_bmc, int inspect_switch);
    CardContext card_context() const;

    std::function<void(const std::string&, const IniOptions&, const std::string&)> write_config_;
    CardCheckFn card_check_;
    /// Lives as long as the run object, so a failed run hands back its report without
    /// waiting, and the worker is still joined before the program ends.
    std::unique_ptr<CustomThread<std::string>> switch_worker_;
};

}  // namespace kestrun
