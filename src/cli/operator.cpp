/*
 * Carries out one parsed request and turns what happens into a printable result and an exit
 * status. run() checks the task id, sets slot_ from the location and then calls the method for the
 * chosen action. Refused arguments come back as text, which print_result writes as JSON. A failed
 * inspect or repair comes back as std::monostate, which prints nothing, after its reason went to
 * standard error. Here only sweeps change exit_status_, so callers read it after run().
 */
#include "cli/operator.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "repair/repair.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/json_writer.h"
#include "runtime/output.h"
#include "runtime/text.h"
#include "sweep/sweep.h"

namespace kestrun {

namespace {

// A run without a result prints nothing on standard output, which its callers read as
// "failed without a result"; one line on standard error tells an operator why.
void say_no_result(const std::string& line) {
    (void)std::fprintf(stderr, "kestrun: %s\n", line.c_str());
}

// Refuses "a/b", "." and ".."; an empty id would pass, but run() doesn't ask about one.
void check_task_id(const std::string& task) {
    if (contains(task, "/") || task == "." || task == "..")
        throw Failure("args task error: the task id must be a plain file name, Enter -h for help");
}

}  // namespace

// Throws instead of returning a fault, so that run() can hand the message back as the result.
CardSlot parse_location(const std::string& location) {
    const auto slot = parse_slot_name(location);
    if (const auto* fault = std::get_if<SlotNameFault>(&slot)) {
        if (*fault == SlotNameFault::out_of_range)
            throw Failure("args node&card error, Enter -h for help");
        throw Failure("args location error: '" + location + "' is not node_card, Enter -h for help");
    }
    return std::get<CardSlot>(slot);
}

// Members initialise in declaration order, so args_ must be declared before task_id_, which copies
// from it once the parameter has been moved away.
Operator::Operator(CommandLine args) : args_(std::move(args)), task_id_(args_.task) {
    // Any nonzero value turns diagnostics on; clamp so a huge value stays nonzero.
    DEBUG = args_.debug == 0 ? 0 : (args_.debug < 0 ? -1 : 1);
}

ActionResult Operator::run() {
    try {
        if (!task_id_.empty())
            check_task_id(task_id_);

        // Stays null for a sweep or a missing action, which have no location to parse.
        const std::optional<std::string>* location = nullptr;
        if (auto* inspect_options = std::get_if<InspectOptions>(&args_.action))
            location = &inspect_options->location;
        else if (auto* repair_options = std::get_if<RepairOptions>(&args_.action))
            location = &repair_options->location;
        // An option that was not given and an empty one both leave slot_ as it was.
        if (location && *location && !(*location)->empty())
            slot_ = parse_location(**location);

        // An empty code skips this branch and ends at the action error below.
        if (auto* options = std::get_if<RepairOptions>(&args_.action); options && !options->code.empty())
            return repair(options->code);
        if (auto* options = std::get_if<SweepOptions>(&args_.action))
            return sweep(*options);
        auto* options = std::get_if<InspectOptions>(&args_.action);
        if (options == nullptr)
            throw Failure("args action error: name an action, inspect, repair or sweep, Enter -h for help");
        // Any nonzero number counts as on, so "--bmc 2" and "--bmc -1" both inspect the BMC.
        inspect_bmc_ = options->bmc != 0;
        inspect_switch_ = options->switch_ != 0;
        return inspect(options->mode);
    } catch (const std::exception& e) {
        debug_print(e.what());
        // A sweep that never ran did not find the chassis healthy.
        if (std::holds_alternative<SweepOptions>(args_.action))
            exit_status_ = 1;
        return std::string(e.what());
    }
}

// The inspection lives in a member and so outlasts this call, unlike the local object in repair().
ActionResult Operator::inspect(const std::string& mode) {
    try {
        inspection_ = std::make_unique<BMCInspect>(slot_, task_id_, mode);
        return inspection_->run(inspect_bmc_ ? 1 : 0, inspect_switch_ ? 1 : 0);
    } catch (const std::exception& e) {
        debug_print(std::string("inspect error: ") + e.what());
        say_no_result(std::string("inspect error: ") + e.what());
        return std::monostate{};
    }
}

ActionResult Operator::repair(const std::string& code) {
    try {
        BMCRepair run(slot_, code, task_id_);
        return run.run();
    } catch (const std::exception& e) {
        debug_print(std::string("repair error: ") + e.what());
        say_no_result(std::string("repair error: ") + e.what());
        return std::monostate{};
    }
}

ActionResult Operator::sweep(const SweepOptions& options) {
    // Set before anything can throw; only a sweep that runs to its end replaces it.
    exit_status_ = 1;
    try {
        ChassisSweep run(options, task_id_);
        exit_status_ = run.run();
    } catch (const SweepRefused&) {
        throw;  // refused like a bad task id: the text is the result
    } catch (const std::exception& e) {
        // Said on standard error alone: standard output may carry JSON lines already.
        say_no_result(std::string("sweep error: ") + e.what());
    }
    return std::monostate{};
}

void print_result(const ActionResult& result) {
    if (const auto* record = std::get_if<Record>(&result)) {
        if (!record->empty())
            print_line(to_json(*record));
    } else if (const auto* text = std::get_if<std::string>(&result)) {
        if (!text->empty())
            print_line(to_json(Record(*text)));
    }
}

}  // namespace kestrun
