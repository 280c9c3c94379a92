// The records of one card step: where the card sits, what was read, what was found.
#pragma once

#include <optional>
#include <string>

#include "checks/bmc/ping.h"
#include "findings/chassis.h"
#include "runtime/guard.h"

namespace kestrun {

/// Where the card under inspection sits and how its reach is judged.
struct CardContext {
    CardSlot slot;
    std::string vir_ip;   ///< the slot's virtual address (a test may point it elsewhere)
    bool online = false;  ///< online mode: the card's own ping of the ping host counts
};

/// The card's EEPROM lines that the findings look at; empty when not read.
struct EepromInfo {
    std::string mac0;   ///< MAC0 address: expected to be eth0's hardware address
    std::string tag14;  ///< asset tag: expected to be the BMC's internal address
    std::string slot;   ///< card inner address: expected to be "node.card"
    std::string vip;    ///< expected to be the card's virtual IP

    friend bool operator==(const EepromInfo&, const EepromInfo&) = default;
};

/// The card's eth0 interface.
struct Eth0Data {
    std::string mac;            ///< twelve upper-case hex digits, no separators; empty when not read
    long long rx_packets = -1;  ///< -1: no count was read
    long long tx_packets = -1;

    friend bool operator==(const Eth0Data&, const Eth0Data&) = default;
};

/// Memory and CPU use from one iteration of the card's top.
struct TopData {
    long long mem = 0;              ///< free memory, integer percent of the total
    long long cpu = 0;              ///< idle CPU, integer percent of the capacity
    std::string cpu_total = "800";  ///< the capacity in percent points, as top prints it
    /// Capacity minus idle. Empty until a CPU line was read: the report then shows the
    /// integer 0, while a computed ratio always shows as a real (5.0).
    std::optional<double> cpu_ratio;

    friend bool operator==(const TopData&, const TopData&) = default;
};

/// Whether the card agent listens, and on which port.
enum class AgentProcess {
    running,     ///< listening on the agent port
    port_error,  ///< listening, but on another port
    error,       ///< not listening
};

/// The facts collected from one powered-on card over the debug bridge, in report order.
/// The guarded values hold the failure's text when their step failed.
struct CardData {
    std::string agent_version;
    std::string system_version;
    std::string uptime;
    std::string loadavg;
    Guarded<AgentProcess> agent_process = AgentProcess::error;
    Guarded<double> data_space = 0.0;  ///< percent of the data partition in use
    Guarded<EepromInfo> eeprom_info = EepromInfo{};
    Guarded<Eth0Data> ifconfig = Eth0Data{};
    Guarded<TopData> top = TopData{};
    std::optional<PingStats> ping;  ///< the card's own ping; online mode only
    bool curl = false;              ///< the BMC's download service answered 200 OK

    friend bool operator==(const CardData&, const CardData&) = default;
};

/// The power utility's answer: status "on", "off", "error" or "timeout", and a message.
struct CardStatus {
    std::string status;
    std::string msg;

    friend bool operator==(const CardStatus&, const CardStatus&) = default;
};

/// What is known of a powered-on card beyond its power state.
struct CardReach {
    bool agent_status = true;  ///< false only when the agent port refused the connection
    /// The BMC's ping of the virtual IP, or in online mode the card's own ping.
    PingStats card_net_stats;
    Guarded<CardData> card_info;
};

/// Everything the card step gathered; `reach` is present exactly when the card is on.
struct CardCheck {
    CardStatus card_status;
    std::optional<CardReach> reach;
};

}  // namespace kestrun
