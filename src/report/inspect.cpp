/*
 * Works through a table of inspection steps and turns what they gather in one WorkingState into a
 * report. run() sets the time limit first; _generate_report() then writes the step total, starts
 * the switch worker if it is wanted, and runs the requested rows in order. A std::exception from a
 * check skips the remaining steps, but the findings gathered so far still reach the report. With a
 * task id, progress and result go to the same state file, the result last.
 */
#include "report/inspect.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "checks/bmc/bmc_report.h"
#include "checks/card/card_check.h"
#include "checks/card/card_report.h"
#include "checks/switch/switch_inspection.h"
#include "checks/switch/switch_report.h"
#include "findings/codes.h"
#include "findings/report_words.h"
#include "findings/working_state.h"
#include "report/custom_thread.h"
#include "runtime/deadline.h"
#include "runtime/guard.h"
#include "runtime/json_writer.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "runtime/text_bound.h"

namespace kestrun {

// The initialisers rely on the members' declaration order: conf_path reads slot and inspect_path,
// so both must be declared before it.
BMCInspect::BMCInspect(std::optional<CardSlot> card_slot, const std::string& task_id, const std::string& mode,
                       StateFileAccess state_file, CardCheckFn card_check)
    : slot(card_slot),
      online(mode == "online"),
      inspect_path(state_file.directory),
      conf_path(task_state_path(inspect_path, slot ? "inspect_" + slot->name() : "inspect_bmc", task_id)),
      write_config_(std::move(state_file.write)),
      card_check_(card_check ? std::move(card_check)
                             : [](const CardContext& context) { return kestrun::chk_card(context); }) {}

// switch_worker_ is the last member and so is destroyed first: its thread is joined while the
// members declared before it still exist.
BMCInspect::~BMCInspect() = default;

// The kestrun:: qualifier selects the free function; without it the method would call itself.
std::string BMCInspect::chk_switch() const {
    return kestrun::chk_switch();
}

CardCheck BMCInspect::chk_card() const {
    return card_check_(card_context());
}

CardContext BMCInspect::card_context() const {
    // Asked only by the card step, which runs only with a slot.
    const CardSlot card = slot.value_or(CardSlot{});
    return {card, card.virtual_address(), online};
}

// The deadline is set before the switch worker starts, so the worker and the steps share one
// limit.
Record BMCInspect::run(int inspect_bmc, int inspect_switch) {
    set_run_deadline(std::chrono::seconds(settings().inspect_timeout));
    return _generate_report(inspect_bmc, inspect_switch);
}

void BMCInspect::set_process_step(int step, bool total) {
    if (conf_path.empty())
        return;
    write_config_("process", {{total ? "total" : "step", std::int64_t{step}}}, conf_path);
}

// The inspection in its order. A BMC check's finding outranks the switch's, and the
// switch's the card's, as the rows stand; the switch runs on a worker from the start and
// is read after the resource use, under that step's number.
const BMCInspect::Step BMCInspect::STEPS[] = {
    {"system version", [](const Request& r) { return r.bmc; }, true, nullptr,
     [](BMCInspect&, WorkingState& state) { report_version(chk_version(), state); }},
    {"service containers", [](const Request& r) { return r.bmc; }, true, nullptr,
     [](BMCInspect&, WorkingState& state) { report_process(chk_process(), state); }},
    {"network", [](const Request& r) { return r.bmc; }, true, nullptr,
     [](BMCInspect&, WorkingState& state) { report_network(chk_network(), state); }},
    {"resource use", [](const Request& r) { return r.bmc; }, true, nullptr,
     [](BMCInspect&, WorkingState& state) { report_performance(chk_performance(), state); }},
    {"switch", [](const Request& r) { return r.bmc && r.switch_; }, false,
     [](BMCInspect& run) {
         // The worker keeps a reference to the run object, which is why that object owns it and
         // cannot be copied.
         run.switch_worker_ = std::make_unique<CustomThread<std::string>>(
             "switch worker", [&run] { return run.chk_switch(); });
         run.switch_worker_->start();
     },
     [](BMCInspect& run, WorkingState& state) {
         // failure() and get_result() mean something only after this join, which has no time limit
         // of its own.
         run.switch_worker_->join();
         // A timeout or a failed allocation on the worker ends the run: its empty result
         // would read as a healthy switch.
         if (const std::exception_ptr failure = run.switch_worker_->failure(); ends_the_run(failure))
             std::rethrow_exception(failure);
         // The join may have lasted past the deadline even though the worker returned normally, so
         // the time is checked again.
         throw_if_run_deadline_passed();
         report_switch(run.switch_worker_->get_result(), state);
     }},
    {"card", [](const Request& r) { return r.card; }, true, nullptr,
     [](BMCInspect& run, WorkingState& state) { report_card(run.chk_card(), run.card_context(), state); }},
};

Record BMCInspect::_generate_report(int inspect_bmc, int inspect_switch) {
    // Without the BMC the switch is not inspected either.
    const Request request{inspect_bmc != 0, inspect_bmc != 0 && inspect_switch != 0, slot.has_value()};
    Record report = report_frame(::time(nullptr), {request.bmc, request.card});
    Record& message = report[REPORT_MESSAGE];

    // Declared outside the try block, so findings made before a failure survive it.
    WorkingState state;
    std::string failure;
    int step = 0;                         // the last progress step written
    const char* step_name = "the start";  // the step that runs
    try {
        // With BMC, switch and card, five rows are numbered (the switch is not), so the total is
        // 6; a card alone gives 1 + 1 = 2.
        int numbered = 0;
        for (const Step& row : STEPS)
            numbered += row.runs(request) && row.numbered ? 1 : 0;
        // Each numbered step, then the end; a run without any check still counts two.
        const int total = std::max(numbered + 1, 2);
        set_process_step(total, true);
        // Background checks start before the first step, inside the try block, so a thread that
        // cannot start becomes a failure in the report.
        for (const Step& row : STEPS)
            if (row.runs(request) && row.begin != nullptr)
                row.begin(*this);
        for (const Step& row : STEPS) {
            if (!row.runs(request))
                continue;
            // Checked before step_name moves on, so time used up by a check that returned normally
            // is charged to that check: an overrun in the network step reads "at step 3
            // (network)".
            throw_if_run_deadline_passed();
            step_name = row.name;
            // An unnumbered row leaves step as it was, so a timeout while waiting for the switch
            // reads "at step 4 (switch)".
            if (row.numbered)
                set_process_step(++step);
            row.check(*this, state);
        }
        step_name = "the end";
        set_process_step(total);
    } catch (const RunTimeout& e) {
        report[REPORT_CODE] = EXCEPTION_CODE;
        failure = std::string("generate report err, msg: ") + e.what() +
                  (step == 0 ? std::string(" at ") + step_name
                             : " at step " + std::to_string(step) + " (" + step_name + ")");
    } catch (const std::exception& e) {
        report[REPORT_CODE] = EXCEPTION_CODE;
        failure = std::string("generate report err, msg: ") + e.what();
    }

    message[REPORT_ERRORLEVEL] = std::string(error_level(state.code));
    // A finding made before the failure replaces EXCEPTION_CODE here; the exception's code stands
    // only when there is no primary finding.
    if (state.has_primary())
        report[REPORT_CODE] = state.code;
    if (!state.code_msg.empty()) {
        auto [reason, handle] = split_reason_handle(state.code_msg);
        message[REPORT_REASON] = std::move(reason);
        message[REPORT_HANDLE] = std::move(handle);
    }
    if (request.bmc)
        message[REPORT_BMCINFO] = join(state.bmc_msg, ",");
    if (request.card)
        message[REPORT_CARDINFO] = join(state.card_msg, ",");
    // The failure text never displaces a finding's reason; it only fills an empty one.
    if (!failure.empty() && message[REPORT_REASON].get_ref<const std::string&>().empty())
        message[REPORT_REASON] = failure;
    // Cut before the state file is written, so the file and the returned report carry the same
    // texts.
    cut_record_texts(message, REPORT_TEXT_BYTES);  // peers decide how long their texts are
    if (!conf_path.empty()) {
        // Outside the try block, so a failed write reaches the caller of run(). A run stopped by a
        // failing check never writes its final step, but still gets this result section.
        write_config_(state.section,
                      {{"code", report[REPORT_CODE].get<std::string>()},
                       {"message", to_json(message, JsonText::ascii)}},
                      conf_path);
    }
    return report;
}

}  // namespace kestrun
