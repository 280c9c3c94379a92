// The collection of a powered-on card's facts through the debug bridge.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/card/card_data.h"
#include "findings/chassis.h"
#include "runtime/exec.h"
#include "runtime/guard.h"

namespace kestrun {

/// The card's text facts: key and the full command that yields it, in report order.
using CardCommands = std::vector<std::pair<std::string, std::string>>;

/// One collection of a powered-on card's facts through the debug bridge `adb_vc`.
class CardInspect {
public:
    explicit CardInspect(const CardSlot& slot);

    /// The card's bridge serial, looked up in the device list by its slot. Throws
    /// Failure("adb device not exist") when the card is missing or not usable.
    std::string get_adb_device();

    /// Collects every fact in order; the card's own ping only when `online`. Guarded: a
    /// failure that ends the collection comes back as its text.
    Guarded<CardData> card_inspect(bool online);

    // The guarded steps: each returns its value or the failure's text. The steps that
    // take a card command wrap it in the bridge prefix themselves.
    Guarded<std::vector<std::pair<std::string, std::string>>> get_card_data(const CardCommands& pairs);
    Guarded<AgentProcess> check_agent_proc(const std::string& card_command);
    Guarded<double> check_data_space(const std::string& command);
    Guarded<EepromInfo> check_card_eep(const std::string& card_command);
    Guarded<Eth0Data> check_card_eth(const std::string& card_command);
    Guarded<TopData> check_card_top(const std::string& card_command);

    /// The bridge prefix, "adb_vc -s SERIAL shell"; empty until the device was found.
    const std::string& adb_cmd() const { return adb_cmd_; }

    const CardSlot slot;

private:
    CardData collect(bool online);
    /// The bridge prefix, a blank, and the card command in double quotes: the whole
    /// command, pipes included, runs in the card's shell.
    std::string wrapped(std::string_view card_command) const;
    /// The bridge prefix, the card part in single quotes, then `bmc_part` on the BMC.
    std::string split_command(std::string_view card_part, std::string_view bmc_part) const;
    std::string output_of(const std::string& command) const;

    std::string adb_cmd_;
};

}  // namespace kestrun
