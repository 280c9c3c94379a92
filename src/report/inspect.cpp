#include "report/inspect.h"

#include <time.h>

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "checks/bmc/bmc_report.h"
#include "checks/card/card_check.h"
#include "checks/card/card_report.h"
#include "checks/switch/switch_inspection.h"
#include "findings/codes.h"
#include "findings/working_state.h"
#include "report/custom_thread.h"
#include "runtime/json_writer.h"
#include "runtime/text.h"
#include "runtime/text_bound.h"

namespace kestrun {

namespace {

std::string inspect_state_path(const std::string& directory, int node, int card, const std::string& task_id) {
    if (task_id.empty())
        return {};
    const bool card_inspected = node != 0 && card != 0;
    return state_file_path(directory, card_inspected ? "inspect_" + std::to_string(node) + "_" +
                                                           std::to_string(card) + "_" + task_id
                                                     : "inspect_bmc_" + task_id);
}

}  // namespace

BMCInspect::BMCInspect(int node_number, int card_number, const std::string& task_id, const std::string& mode,
                       StateFileAccess state_file, CardCheckFn card_check)
    : node(node_number),
      card(card_number),
      online(mode == "online"),
      vir_ip("5.5.13." + std::to_string(node_number * 5 + card_number + 95)),
      inspect_path(state_file.directory),
      inspect_card(node_number != 0 && card_number != 0),
      conf_path(inspect_state_path(inspect_path, node_number, card_number, task_id)),
      write_config_(std::move(state_file.write)),
      card_check_(card_check ? std::move(card_check)
                             : [](const CardContext& context) { return kestrun::chk_card(context); }) {}

BMCInspect::~BMCInspect() = default;

std::string BMCInspect::chk_switch() const {
    return kestrun::chk_switch();
}

CardCheck BMCInspect::chk_card() const {
    return card_check_(card_context());
}

CardContext BMCInspect::card_context() const {
    return {node, card, vir_ip, online};
}

Record BMCInspect::run(int inspect_bmc, int inspect_switch) {
    return _generate_report(inspect_bmc, inspect_switch);
}

void BMCInspect::set_process_step(int step, bool total) {
    if (conf_path.empty())
        return;
    write_config_("process", {{total ? "total" : "step", std::int64_t{step}}}, conf_path);
}

Record BMCInspect::_generate_report(int inspect_bmc, int inspect_switch) {
    const bool bmc = inspect_bmc != 0;
    Record report = Record::object();
    report["code"] = SUCCESS_CODE;
    report["message"] = "";
    Record message = Record::object();
    message["time"] = format_local_time(::time(nullptr));
    message["errorlevel"] = "";
    message["reason"] = "";
    message["handle"] = "";
    if (bmc)
        message["bmcinfo"] = "";

    WorkingState state;
    std::string failure;
    try {
        const int total = bmc ? (inspect_card ? 6 : 5) : 2;
        set_process_step(total, true);
        if (bmc) {
            if (inspect_switch != 0) {
                switch_worker_ = std::make_unique<CustomThread<std::string>>([this] { return chk_switch(); });
                switch_worker_->start();
            }
            set_process_step(1);
            report_version(chk_version(), state);
            set_process_step(2);
            report_process(chk_process(), state);
            set_process_step(3);
            report_network(chk_network(), state);
            set_process_step(4);
            report_performance(chk_performance(), state);
            if (switch_worker_) {
                switch_worker_->join();
                report_switch(switch_worker_->get_result(), state);
            }
        }
        if (inspect_card) {
            set_process_step(bmc ? 5 : 1);
            report_card(chk_card(), card_context(), state);
        }
        set_process_step(total);
    } catch (const std::exception& e) {
        report["code"] = EXCEPTION_CODE;
        failure = std::string("generate report err, msg: ") + e.what();
    }

    message["errorlevel"] = std::string(error_level(state.code));
    if (state.has_primary())
        report["code"] = state.code;
    if (!state.code_msg.empty()) {
        auto [reason, handle] = split_reason_handle(state.code_msg);
        message["reason"] = std::move(reason);
        message["handle"] = std::move(handle);
    }
    if (bmc)
        message["bmcinfo"] = join(state.bmc_msg, ",");
    if (inspect_card)
        message["cardinfo"] = join(state.card_msg, ",");
    if (!failure.empty() && message["reason"].get_ref<const std::string&>().empty())
        message["reason"] = failure;
    cut_record_texts(message, REPORT_TEXT_BYTES);  // peers decide how long their texts are
    report["message"] = message;
    if (!conf_path.empty()) {
        write_config_(
            state.section,
            {{"code", report["code"].get<std::string>()}, {"message", to_json(message, JsonText::ascii)}},
            conf_path);
    }
    return report;
}

}  // namespace kestrun
