/*
 * Collects a powered-on card's facts by running commands from the BMC's shell through the `adb_vc`
 * bridge and passing what they print to the readers in card_parsers. collect must first look up
 * the serial and store the bridge prefix in adb_cmd_, because wrapped and split_command build
 * their commands from it. A failure in the lookup or the text facts ends the collection, while the
 * check steps put their value or failure text into CardData and let it go on.
 */
#include "checks/card/card_inspect.h"

#include "checks/card/card_parsers.h"
#include "runtime/deadline.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/guard.h"
#include "runtime/settings.h"
#include "runtime/shell_quote.h"

namespace kestrun {

namespace {

/// The BMC's download service as the card reaches it.
std::string download_url() {
    return "http://" + std::string(BMC_ADDRESS) + ":18080/download/";
}

}  // namespace

CardInspect::CardInspect(const CardSlot& card_slot) : slot(card_slot) {}

std::string CardInspect::get_adb_device() {
    // grep keeps the slot's lines (slot_listed's rule: a plain substring); the backslash
    // keeps it from reading the mark's leading hyphen as an option.
    return parse_device_serial(
        exec_cmd(std::string(BRIDGE_DEVICE_LIST) + " | grep \"\\" + listing_mark(slot) + "\""), slot);
}

Guarded<CardData> CardInspect::card_inspect(bool online) {
    return guarded("card_inspect: ", [&] { return collect(online); });
}

CardData CardInspect::collect(bool online) {
    CardData data;
    // The serial comes from the bridge's output: it enters the command line as one
    // quoted word, so nothing in it is expanded or run by the BMC's shell.
    adb_cmd_ = "adb_vc -s " + shell_quote(get_adb_device()) + " shell";

    // The load averages need split_command: inside the double quotes of wrapped, the BMC's shell
    // would expand awk's $1, $2 and $3 before the card saw them.
    const auto texts = get_card_data({
        {"agent_version", wrapped("getprop agent.version")},
        {"system_version", wrapped("getprop ro.build.description")},
        {"uptime", wrapped("uptime -p")},
        {"loadavg", split_command("cat /proc/loadavg", "awk '{print $1,$2,$3}'")},
    });
    // A command that merely exits nonzero does not land here, since card_text_value has made it
    // the text "cmd exec error"; only a thrown failure does.
    if (failed(texts))
        throw Failure(failure_of(texts));
    static constexpr std::pair<std::string_view, std::string CardData::*> kTextFacts[] = {
        {"agent_version", &CardData::agent_version},
        {"system_version", &CardData::system_version},
        {"uptime", &CardData::uptime},
        {"loadavg", &CardData::loadavg},
    };
    for (const auto& [key, value] : std::get<0>(texts))
        for (const auto& [fact, field] : kTextFacts)
            if (key == fact)
                data.*field = value;

    data.agent_process = check_agent_proc("netstat -lntp | grep AC_card_agent");
    // check_data_space takes a finished command, unlike its neighbours, since its awk part has to
    // stay outside the bridge's quotes.
    data.data_space = check_data_space(split_command("df -h /data | grep /data", "awk '{print $5}'"));
    data.eeprom_info = check_card_eep("eeprom_tools get");
    data.ifconfig = check_card_eth("ifconfig eth0");
    data.top = check_card_top("top -n 1 | sed -n '2,4p' | grep -v 'Swap:'");
    if (online) {
        const std::string& host = settings().ping_host;
        // At 0.01 s apart the 100 echoes take about 1 s; -w 2 ends a ping with missing replies,
        // and timeout 3 backs that up.
        data.ping = get_ping_data(output_of(wrapped("timeout 3 ping -i 0.01 -c 100 -q -w 2 " + host)), host);
    }
    // Run on the card, this tests its way to the BMC's service. The step has no guard of its own,
    // so a failure thrown here ends the collection.
    data.curl = parse_curl(output_of(wrapped("curl -I -s " + download_url() + " | grep HTTP")));
    return data;
}

Guarded<std::vector<std::pair<std::string, std::string>>> CardInspect::get_card_data(
    const CardCommands& pairs) {
    return handle_error("get_card_data", [&] {
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [key, command] : pairs)
            values.emplace_back(key, card_text_value(exec_cmd(command)));
        return values;
    });
}

Guarded<AgentProcess> CardInspect::check_agent_proc(const std::string& card_command) {
    return handle_error("check_agent_proc",
                        [&] { return parse_agent_process(output_of(wrapped(card_command))); });
}

Guarded<double> CardInspect::check_data_space(const std::string& command) {
    return handle_error("check_data_space", [&] { return parse_data_space(output_of(command)); });
}

Guarded<EepromInfo> CardInspect::check_card_eep(const std::string& card_command) {
    return handle_error("check_card_eep", [&] { return parse_eeprom(output_of(wrapped(card_command))); });
}

Guarded<Eth0Data> CardInspect::check_card_eth(const std::string& card_command) {
    return handle_error("check_card_eth", [&] { return parse_ifconfig(output_of(wrapped(card_command))); });
}

Guarded<TopData> CardInspect::check_card_top(const std::string& card_command) {
    return handle_error("check_card_top", [&] { return parse_top(output_of(wrapped(card_command))); });
}

// The BMC's shell still reads inside these double quotes, so a card command must not contain a
// double quote, and a $ in it is expanded on the BMC.
std::string CardInspect::wrapped(std::string_view card_command) const {
    return adb_cmd_ + " \"" + std::string(card_command) + "\"";
}

std::string CardInspect::split_command(std::string_view card_part, std::string_view bmc_part) const {
    return adb_cmd_ + " '" + std::string(card_part) + "' | " + std::string(bmc_part);
}

// Drops the exit code, so after a failed command the parsers see whatever was printed, perhaps
// nothing.
std::string CardInspect::output_of(const std::string& command) const {
    return exec_cmd(command).stdout_text;
}

}  // namespace kestrun
