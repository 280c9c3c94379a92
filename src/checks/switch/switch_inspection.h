// The switch inspection: its control processes and its card VLANs against the database.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "checks/switch/switch_parsers.h"

namespace kestrun {

class VCTelnet;

/// The most of the database client's output the read keeps: an answer beyond it is read
/// as cut short there.
inline constexpr std::size_t CARD_VLAN_OUTPUT_BYTES = 64 * 1024;

/// The command that reads the card VLANs from the platform database. The password goes
/// to the client as an option file on its standard input, never on a command line.
inline constexpr const char* SELECT_CARD_VLAN_COMMAND =
    "docker exec -i mariadb mysql --defaults-extra-file=/dev/stdin -uroot -D bmc-iaas "
    "-e \"select blade,card, vlan from t_card;\"";

// The inspection, run on the switch worker over one console session.

/// The switch worker's function: the findings joined by ",", or "" when there are none.
/// Fails only with RunTimeout (the run's deadline passed) or std::bad_alloc.
std::string chk_switch();

/// Runs the whole inspection on one console session: the process finding (if any), then
/// the VLAN mismatches. A failure stops it with the findings gathered so far, after the
/// diagnostic "switch_ctl: <text>"; RunTimeout and std::bad_alloc pass through.
std::vector<std::string> switch_ctl();

/// The process finding for a session in privileged mode, or "". Throws Failure on a
/// process table line with fewer than two words.
std::string switch_process(VCTelnet& session);

/// The VLAN map read from "/vlan_map.txt" by a session in the switch shell. Throws
/// Failure on a map line it cannot read.
VlanMap switch_get_vlan_map(VCTelnet& session);

/// The VLAN mismatch findings of the database's cards against the map. Throws Failure on
/// a row without exactly three numbers.
std::vector<std::string> chk_switch_vlan(const VlanMap& vlan_map);

/// The card VLAN rows of the platform database; no rows when the read fails (after the
/// diagnostic "select_all_card_vlan <text>"). Never fails.
std::vector<CardVlanRow> select_all_card_vlan();

}  // namespace kestrun
