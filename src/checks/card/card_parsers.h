// Readers of what the card's tools print, one per collection step. Each takes the
// command's output text; those that throw Failure do so on a word or number that is
// missing or unreadable, and their guarded step turns that into its text.
#pragma once

#include <string>
#include <string_view>

#include "checks/card/card_data.h"
#include "findings/chassis.h"
#include "runtime/exec.h"

namespace kestrun {

/// The card's bridge serial from the bridge's device list, as grep passed on the slot's
/// lines: the first word of the first line that is the slot's (slot_listed). Throws
/// Failure("adb device not exist") when the command failed (grep found no line, or the
/// list was stopped by its time limit or a signal), no line is the slot's, or none of
/// its lines says "device" (an offline card).
std::string parse_device_serial(const CmdResult& devices, const CardSlot& slot);

/// A text fact of the card: "cmd exec error" after a nonzero exit, else the output; commas
/// are removed either way, since the report separates its lines with them.
std::string card_text_value(const CmdResult& result);

/// The agent's netstat lines: running when the first socket listens on port 10302.
AgentProcess parse_agent_process(std::string_view output);

/// The use percentage df printed for /data, as a real; 0.0 without a "%".
double parse_data_space(std::string_view output);

/// The MAC0, asset tag, card inner address and virtual IP lines of "eeprom_tools get";
/// a later line wins.
EepromInfo parse_eeprom(std::string_view output);

/// Hardware address and packet counters of "ifconfig eth0"; defaults for "No such device".
Eth0Data parse_ifconfig(std::string_view output);

/// Free memory and idle CPU from top's memory and CPU summary lines.
TopData parse_top(std::string_view output);

/// True when the download service's status line says 200 OK.
bool parse_curl(std::string_view output);

}  // namespace kestrun
