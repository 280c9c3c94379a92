// The dispatcher: one request to its action, and the printing of its result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "findings/chassis.h"
#include "report/inspect.h"
#include "runtime/record.h"
#include "sweep/sweep_options.h"

namespace kestrun {

/// What an action hands back: nothing (it failed without a result), its record, or an
/// error text.
using ActionResult = std::variant<std::monostate, Record, std::string>;

/// Dispatches one request to its action.
class Operator {
public:
    /// Sets DEBUG from the command line.
    explicit Operator(CommandLine args);

    /// Validates the task id and the card location, then runs the action. Every failure
    /// becomes its text.
    ActionResult run();

    ActionResult inspect(const std::string& mode);
    ActionResult repair(const std::string& code);
    /// Prints its reports itself; the result is empty.
    ActionResult sweep(const SweepOptions& options);

    /// The process's exit status once the result is printed: the sweep's (0 when every
    /// report has code 100000, 1 otherwise or when it could not run), 0 for the others.
    int exit_status() const { return exit_status_; }

private:
    CommandLine args_;
    std::optional<CardSlot> slot_;
    std::string task_id_;
    bool inspect_bmc_ = true;
    bool inspect_switch_ = true;
    int exit_status_ = 0;
    /// Kept past the run so that a switch worker still running after a failed run is
    /// joined only when the Operator goes, after the result is printed.
    std::unique_ptr<BMCInspect> inspection_;
};

/// The slot a card location "N_C" names; throws Failure with the command line's text
/// otherwise.
CardSlot parse_location(const std::string& location);

/// Prints a result as one JSON line (nothing for an empty result or an empty text).
void print_result(const ActionResult& result);

}  // namespace kestrun
