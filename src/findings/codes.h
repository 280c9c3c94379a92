// The result codes and the error level of each.
#pragma once

#include <string_view>

namespace kestrun {

// The code every report frame starts with. It is in none of the lists below, so its level is
// empty.
inline constexpr std::string_view SUCCESS_CODE = "100000";
inline constexpr std::string_view EXCEPTION_CODE = "100001";
inline constexpr std::string_view BMC_VERSION_CODE = "105001";
inline constexpr std::string_view BMC_PROCESS_CODE = "105002";
inline constexpr std::string_view BMC_NETWORK_CODE = "105003";
inline constexpr std::string_view BMC_PERFORMANCE_CODE = "105004";
inline constexpr std::string_view SWITCH_CODE = "105006";
inline constexpr std::string_view BOARD_ERROR_CODE = "201001";
// The one code BMCRepair acts on, by re-flashing the card; it has no level either.
inline constexpr std::string_view CARD_BURN_CODE = "302000";
inline constexpr std::string_view CARD_STATUS_CODE = "302001";
inline constexpr std::string_view CARD_STATUS_TIMEOUT_CODE = "305001";
inline constexpr std::string_view CARD_NETWORK_CODE = "305002";
inline constexpr std::string_view CARD_AGENT_CODE = "305003";
inline constexpr std::string_view CARD_FLASH_CODE = "305004";
inline constexpr std::string_view CARD_CPU_CODE = "305005";
inline constexpr std::string_view CARD_MEM_CODE = "305006";
inline constexpr std::string_view CARD_EEPROM_CODE = "305007";

// error_level searches these three lists in the order farm, node, card, so a code entered in two
// would take the earlier level. A new code needs an entry in one of them to get a level: 201001
// gives "Node" and 305004 gives "Card", while 302000 gives an empty text.
inline constexpr std::string_view FARM_CODE_LIST[] = {BMC_VERSION_CODE, BMC_PROCESS_CODE, BMC_NETWORK_CODE,
                                                      BMC_PERFORMANCE_CODE, SWITCH_CODE};
inline constexpr std::string_view NODE_CODE_LIST[] = {BOARD_ERROR_CODE};
inline constexpr std::string_view CARD_CODE_LIST[] = {CARD_STATUS_CODE,  CARD_STATUS_TIMEOUT_CODE,
                                                      CARD_NETWORK_CODE, CARD_AGENT_CODE,
                                                      CARD_FLASH_CODE,   CARD_CPU_CODE,
                                                      CARD_MEM_CODE,     CARD_EEPROM_CODE};

/// "Farm", "Node", "Card", or empty for a code in none of the lists.
std::string_view error_level(std::string_view code);

}  // namespace kestrun
