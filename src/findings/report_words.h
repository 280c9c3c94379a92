// The words of the inspection's report that one place writes and another reads back: the
// report's frame, and the labels of the card lines with the forms of their values. The
// card report writes with these and the sweep reads with them, so a reworded line is
// reworded on both sides at once.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "runtime/record.h"

namespace kestrun {

// The report: "code" and "message"; the message's texts in this order. Keys as C strings,
// which a record takes as they stand.
inline constexpr const char* REPORT_CODE = "code";
inline constexpr const char* REPORT_MESSAGE = "message";
inline constexpr const char* REPORT_TIME = "time";
inline constexpr const char* REPORT_ERRORLEVEL = "errorlevel";
inline constexpr const char* REPORT_REASON = "reason";
inline constexpr const char* REPORT_HANDLE = "handle";
inline constexpr const char* REPORT_BMCINFO = "bmcinfo";    ///< the BMC and switch lines
inline constexpr const char* REPORT_CARDINFO = "cardinfo";  ///< the card lines

/// Which lines a report carries: "bmcinfo" when the BMC was inspected, "cardinfo" when
/// a card was.
struct ReportLines {
    bool bmc = false;
    bool card = false;
};

/// A report of code 100000 whose message holds the time `when` (local time), empty
/// "errorlevel", "reason" and "handle", then an empty "bmcinfo" and "cardinfo" as
/// `lines` asks: every key in its printed place, for the run to fill in.
Record report_frame(std::time_t when, ReportLines lines);

/// True for a record in the frame's shape: exactly "code" and "message", the code a text,
/// the message an object of texts alone with "errorlevel" and "reason" among them.
bool is_report(const Record& record);

// The card lines, joined by ",". Each line that carries a figure opens with its label;
// the power line leads the lines of a card whose data was collected.
inline constexpr std::string_view CARD_POWER_LINE = "Card power status: ";
/// The ping of the card's virtual IP (the BMC's), or in online mode the internet's from
/// the card: format_ping_stats's pairs, or CARD_NETWORK_LOST when every echo was lost.
/// That text, like the agent's line with CARD_LINE_ERROR, is also the reason of the
/// finding it raises, from which the sweep tells a card it could not reach.
inline constexpr std::string_view CARD_VIP_PING_LABEL = "Card virtual IP connection status: ";
inline constexpr std::string_view CARD_ONLINE_PING_LABEL = "Card online connection status: ";
inline constexpr std::string_view CARD_NETWORK_LOST = "Card unable to connect to the network";
/// The agent's and the download service's lines end in CARD_LINE_OK or CARD_LINE_ERROR.
inline constexpr std::string_view CARD_LINE_OK = "OK";
inline constexpr std::string_view CARD_LINE_ERROR = "ERROR";
inline constexpr std::string_view CARD_AGENT_LABEL = "Card Agent connection status: ";
inline constexpr std::string_view CARD_SYSTEM_VERSION_LABEL = "Card System version: ";
inline constexpr std::string_view CARD_AGENT_VERSION_LABEL = "Card Agent version: ";
inline constexpr std::string_view CARD_UPTIME_LABEL = "Card system running time: ";
inline constexpr std::string_view CARD_LOAD_LABEL = "Card system load average: ";
inline constexpr std::string_view CARD_AGENT_PROCESS_LABEL = "Card Agent process status: ";
/// The shares below are CARD_PERCENT and a real: "Card Flash ratio: %45.0".
inline constexpr std::string_view CARD_FLASH_LABEL = "Card Flash ratio: ";
inline constexpr std::string_view CARD_MEMORY_LABEL = "Card Memory ratio: ";
/// The busy percent points of all cores, then their sum: "Card CPU ratio: %52.0
/// (sum:%800)"; a bare "%0" when top gave no CPU line.
inline constexpr std::string_view CARD_CPU_LABEL = "Card CPU ratio: ";
inline constexpr std::string_view CARD_PERCENT = "%";
inline constexpr std::string_view CARD_CPU_SUM_OPEN = " (sum:%";
inline constexpr std::string_view CARD_CPU_SUM_CLOSE = ")";
inline constexpr std::string_view CARD_DOWNLOAD_LABEL = "Card connection BMC 18080 port: ";

/// A card line: its label, then its value.
inline std::string card_line(std::string_view label, std::string_view value) {
    return std::string(label) + std::string(value);
}

}  // namespace kestrun
