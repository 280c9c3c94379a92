#pragma once

#include <string_view>

namespace kestrun {

inline constexpr std::string_view SUCCESS_CODE = "100000";
inline constexpr std::string_view EXCEPTION_CODE = "100001";
inline constexpr std::string_view BMC_VERSION_CODE = "105001";
inline constexpr std::string_view BMC_PROCESS_CODE = "105002";
inline constexpr std::string_view BMC_NETWORK_CODE = "105003";
inline constexpr std::string_view BMC_PERFORMANCE_CODE = "105004";
inline constexpr std::string_view SWITCH_CODE = "105006";
inline constexpr std::string_view BOARD_ERROR_CODE = "201001";
inline constexpr std::string_view CARD_BURN_CODE = "302000";
inline constexpr std::string_view CARD_STATUS_CODE = "302001";
inline constexpr std::string_view CARD_STATUS_TIMEOUT_CODE = "305001";
inline constexpr std::string_view CARD_NETWORK_CODE = "305002";
inline constexpr std::string_view CARD_AGENT_CODE = "305003";
inline constexpr std::string_view CARD_FLASH_CODE = "305004";
inline constexpr std::string_view CARD_CPU_CODE = "305005";
inline constexpr std::string_view CARD_MEM_CODE = "305006";
inline constexpr std::string_view CARD_EEPROM_CODE = "305007";

inline constexpr std::string_view FARM_CODE_LIST[] = {BMC_VERSION_CODE, BMC_PROCESS_CODE, BMC_NETWORK_CODE,
                                                      BMC_PERFORMANCE_CODE, SWITCH_CODE};
inline constexpr std::string_view NODE_CODE_LIST[] = {BOARD_ERROR_CODE};
inline constexpr std::string_view CARD_CODE_LIST[] = {CARD_STATUS_CODE,  CARD_STATUS_TIMEOUT_CODE,
                                                      CARD_NETWORK_CODE, CARD_AGENT_CODE,
                                                      CARD_FLASH_CODE,   CARD_CPU_CODE,
                                                      CARD_MEM_CODE,     CARD_EEPROM_CODE};

/// "Farm", "Node", "Card", or empty for a code in none of the lists.
std::string_view error_level(std::string_view code);

/// The handling of most findings.
inline constexpr std::string_view MANUAL_REPAIR = "Manual repair";

/// One code of the reports: what it means, and the handling its finding suggests. The
/// findings take their handling from here, and the runbook (the README's and the manual
/// page's) is tested against these rows, so the three say the same.
struct ResultCode {
    std::string_view code;
    std::string_view meaning;
    /// What a finding of the code suggests after "Repair suggestion:"; empty for a code
    /// that no finding has.
    std::string_view handling;
    /// A second handling where the finding suggests one of two by what it found, the
    /// meaning naming the case; else empty.
    std::string_view other_handling;
};

inline constexpr ResultCode RESULT_CODES[] = {
    {SUCCESS_CODE, "Healthy: no check found a problem.", {}, {}},
    {EXCEPTION_CODE,
     "The inspection failed: a check could not be done, or the inspection left no report (a sweep's "
     "stand-in). The reason says what failed.",
     {},
     {}},
    {BMC_VERSION_CODE, "The BMC's system version is abnormal.", MANUAL_REPAIR, {}},
    {BMC_PROCESS_CODE,
     "A service container of the BMC is not up.",
     "restart the process and modify it to the correct configuration",
     {}},
    {BMC_NETWORK_CODE,
     "A network interface of the BMC is down (the first handling) or in another state (the second).",
     "Try to restart the network", "Network failure, Manual repair"},
    {BMC_PERFORMANCE_CODE,
     "The BMC's CPU (95% or more), memory or disk (over 80%) use is too high.",
     MANUAL_REPAIR,
     {}},
    {SWITCH_CODE,
     "The switch: a control process is missing, or its VLAN map differs from the platform database.",
     MANUAL_REPAIR,
     {}},
    {BOARD_ERROR_CODE, "The card's board: a bus fault (busid) of the card or its node.", MANUAL_REPAIR, {}},
    {CARD_BURN_CODE, "No finding: the code of the repair that re-flashes the card's Android image.", {}, {}},
    {CARD_STATUS_CODE, "The card is powered off.", MANUAL_REPAIR, {}},
    {CARD_STATUS_TIMEOUT_CODE, "The card's power query timed out.", MANUAL_REPAIR, {}},
    {CARD_NETWORK_CODE,
     "The card's network: its ping lost, its agent not answering, no eth0 traffic, or the BMC's download "
     "port not reached from the card.",
     MANUAL_REPAIR,
     {}},
    {CARD_AGENT_CODE, "The card's agent process is not running, or not on its port.", MANUAL_REPAIR, {}},
    {CARD_FLASH_CODE, "The card's /data storage is 80% or more in use.", MANUAL_REPAIR, {}},
    {CARD_CPU_CODE, "The card's CPU is more than 80% busy.", MANUAL_REPAIR, {}},
    {CARD_MEM_CODE, "The card's memory is more than 80% in use.", MANUAL_REPAIR, {}},
    {CARD_EEPROM_CODE,
     "The card's EEPROM: its MAC, BMC address, slot or virtual IP is wrong.",
     MANUAL_REPAIR,
     {}},
};

/// The handling a finding of `code` suggests (its other handling with `other`); empty
/// for a code that is not in RESULT_CODES.
std::string_view handling_of(std::string_view code, bool other = false);

}  // namespace kestrun
