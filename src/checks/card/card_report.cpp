#include "checks/card/card_report.h"

#include <string>
#include <string_view>
#include <vector>

#include "findings/chassis.h"
#include "findings/codes.h"
#include "findings/report_words.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

constexpr std::string_view SECTION = "chk_card";

/// The value of a collection step that the evaluation cannot do without.
template <class T>
const T& required(const Guarded<T>& value, std::string_view key) {
    if (failed(value))
        throw Failure("card " + std::string(key) + ": " + failure_of(value));
    return std::get<T>(value);
}

/// A share as the card lines print it: "%45.0".
std::string percent(double value) {
    return std::string(CARD_PERCENT) + format_real(value);
}

/// The CPU's busy percent points and their sum: "%52.0 (sum:%800)"; the points a bare 0
/// when top gave no CPU line.
std::string cpu_value(const TopData& top) {
    return std::string(CARD_PERCENT) + (top.cpu_ratio ? format_real(*top.cpu_ratio) : "0") +
           std::string(CARD_CPU_SUM_OPEN) + top.cpu_total + std::string(CARD_CPU_SUM_CLOSE);
}

/// The end of a card finding of `code`, after a blank.
std::string suggestion(std::string_view code) {
    return " " + repair_suggestion(handling_of(code));
}

/// A finding that becomes a line when another finding is primary.
void raise_or_line(WorkingState& state, std::string_view code, const std::string& message,
                   std::vector<std::string>& lines) {
    if (!state.offer(SECTION, code, message + suggestion(code)))
        lines.push_back(message);
}

/// A network finding: later ones chain onto a primary 305002 of this card.
void raise_network(WorkingState& state, const std::string& message, std::vector<std::string>& lines) {
    if (state.offer(SECTION, CARD_NETWORK_CODE, message + suggestion(CARD_NETWORK_CODE)))
        return;
    if (state.code == CARD_NETWORK_CODE)
        state.code_msg += "," + message;
    else
        lines.push_back(message);
}

/// Step 1. True when the card is on and the other steps follow.
bool report_power(const CardStatus& status, WorkingState& state) {
    std::string message;
    std::string_view code;
    switch (status.status) {
        case PowerState::on:
            state.card_msg.push_back(card_line(CARD_POWER_LINE, power_word(status.status)));
            return true;
        case PowerState::error:
            code = contains(status.msg, "timeout") ? CARD_STATUS_TIMEOUT_CODE : BOARD_ERROR_CODE;
            message = "Card error, message: " + status.msg + repair_suggestion(handling_of(code));
            break;
        case PowerState::off:
        case PowerState::absent:
            code = CARD_STATUS_CODE;
            message = card_line(CARD_POWER_LINE, power_word(PowerState::off)) + " " +
                      repair_suggestion(handling_of(code));
            break;
        case PowerState::timeout:
            code = CARD_STATUS_TIMEOUT_CODE;
            message = card_line(CARD_POWER_LINE, "Query timeout ") + repair_suggestion(handling_of(code));
            break;
    }
    if (!state.offer(SECTION, code, message))
        state.card_msg.push_back(std::move(message));
    return false;
}

/// Steps 2 and 3.
void report_reach(const CardReach& reach, const CardContext& context, WorkingState& state) {
    const std::string pairs = format_ping_stats(reach.card_net_stats);
    if (!context.online) {
        state.card_msg.push_back(card_line(CARD_VIP_PING_LABEL, pairs));
    } else if (reach.card_net_stats.loss != "100%") {
        state.card_msg.push_back(card_line(CARD_ONLINE_PING_LABEL, pairs));
    } else {
        const std::string message(CARD_NETWORK_LOST);
        if (!state.offer(SECTION, CARD_NETWORK_CODE, message + suggestion(CARD_NETWORK_CODE)))
            state.card_msg.push_back(card_line(CARD_ONLINE_PING_LABEL, message));
    }

    if (reach.agent_status)
        state.card_msg.push_back(card_line(CARD_AGENT_LABEL, CARD_LINE_OK));
    else
        raise_or_line(state, CARD_NETWORK_CODE, card_line(CARD_AGENT_LABEL, CARD_LINE_ERROR), state.card_msg);
}

std::vector<std::string> eeprom_messages(const CardData& data, const CardContext& context) {
    const EepromInfo& eeprom = required(data.eeprom_info, "eeprom_info");
    std::vector<std::string> messages;
    if (eeprom.mac0.empty() || !reg_hex(eeprom.mac0))
        messages.emplace_back("Card EEPROM-MAC0 info error");
    else if (eeprom.mac0 != required(data.ifconfig, "ifconfig").mac)
        messages.emplace_back("Card EEPROM-MAC0 and ETH-MAC do not match");
    if (eeprom.tag14 != BMC_ADDRESS)
        messages.emplace_back("Card EEPROM Tag14 BMC VIP not configured");
    // The card's inner address names its slot as "N.C".
    if (eeprom.slot != std::to_string(context.slot.node) + "." + std::to_string(context.slot.card))
        messages.emplace_back("Card EEPROM Tag18 slot error");
    if (eeprom.vip != context.vir_ip)
        messages.emplace_back("Card EEPROM Tag22 Virtual IP error");
    return messages;
}

/// Step 4 for a collected record: the card-data lines, joined into one card line at the
/// end (so a failure part-way loses all of them).
void report_data(const CardData& data, const CardContext& context, WorkingState& state) {
    std::vector<std::string> lines;
    lines.push_back(card_line(CARD_SYSTEM_VERSION_LABEL, data.system_version));
    lines.push_back(card_line(CARD_AGENT_VERSION_LABEL, data.agent_version));
    lines.push_back(card_line(CARD_UPTIME_LABEL, data.uptime));
    lines.push_back(card_line(CARD_LOAD_LABEL, data.loadavg));

    const auto* process = std::get_if<AgentProcess>(&data.agent_process);
    if (process == nullptr || *process != AgentProcess::running) {
        // The agent is checked on 10302; the handling text names 10301 all the same.
        const bool wrong_port = process != nullptr && *process == AgentProcess::port_error;
        raise_or_line(state, CARD_AGENT_CODE,
                      card_line(CARD_AGENT_PROCESS_LABEL,
                                wrong_port ? "The port number is not 10301" : "Process not started"),
                      lines);
    }

    const double space = required(data.data_space, "data_space");
    lines.push_back(card_line(CARD_FLASH_LABEL, percent(space)));
    if (space >= 80)  // dropped when another finding is primary
        state.offer(SECTION, CARD_FLASH_CODE,
                    "The utilization rate of storage capacity of the card is more than 80%." +
                        suggestion(CARD_FLASH_CODE));

    const auto eeprom = eeprom_messages(data, context);
    if (!eeprom.empty())
        raise_or_line(state, CARD_EEPROM_CODE, join(eeprom, ","), lines);

    const Eth0Data& eth0 = required(data.ifconfig, "ifconfig");
    std::string eth0_text;
    if (eth0.rx_packets == 0)
        eth0_text += "Card eth0 Nic RX packets traffic is 0 abnormal,";
    if (eth0.tx_packets == 0)
        eth0_text += "Card eth0 Nic TX packets traffic is 0 abnormal,";
    if (!eth0_text.empty())
        raise_network(state, eth0_text, lines);

    const TopData& top = required(data.top, "top");
    lines.push_back(card_line(CARD_MEMORY_LABEL, percent(100.0 - static_cast<double>(top.mem))));
    lines.push_back(card_line(CARD_CPU_LABEL, cpu_value(top)));
    // Memory first: a CPU finding only counts when memory has none. Both are dropped when
    // another finding is primary.
    if (top.mem < 20)
        state.offer(SECTION, CARD_MEM_CODE,
                    "Card Memory utilization rate is more than 80% " + suggestion(CARD_MEM_CODE));
    else if (top.cpu < 20)
        state.offer(SECTION, CARD_CPU_CODE,
                    "Card CPU utilization rate is more than 80%" + suggestion(CARD_CPU_CODE));

    if (data.curl)
        lines.push_back(card_line(CARD_DOWNLOAD_LABEL, CARD_LINE_OK));
    else
        raise_network(state, card_line(CARD_DOWNLOAD_LABEL, CARD_LINE_ERROR), lines);

    state.card_msg.push_back(join(lines, ","));
}

}  // namespace

void report_card(const CardCheck& check, const CardContext& context, WorkingState& state) {
    if (!report_power(check.card_status, state) || !check.reach)
        return;
    const CardReach& reach = *check.reach;
    report_reach(reach, context, state);

    if (const auto* data = std::get_if<CardData>(&reach.card_info)) {
        report_data(*data, context, state);
        return;
    }
    // Card data that could not be collected is no finding: its text leads the card lines,
    // or stands alone when nothing was found at all.
    const std::string& text = failure_of(reach.card_info);
    state.card_msg.insert(state.card_msg.begin(), text);
    if (!state.has_primary())
        state.card_msg = {text};
}

}  // namespace kestrun
