#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "findings/working_state.h"

namespace kestrun {

class VCTelnet;

/// The switch's control processes, in the order the finding names the missing ones.
inline constexpr std::array<std::string_view, 4> REQUIRED_SWITCH_PROCESSES = {"mstpd", "hsl", "nsm", "lacpd"};

/// The switch's VLAN of each card, by the card's logical value (3001 to 3060).
using VlanMap = std::map<long long, long long>;
/// The integer fields of one t_card result line, in order: normally blade, card, vlan.
using CardVlanRow = std::vector<long long>;

/// The most rows the database read takes (the chassis has 60 cards) and the most of the
/// client's output it keeps: an answer beyond either is read as cut short there.
inline constexpr std::size_t MAX_CARD_VLAN_ROWS = 1000;
inline constexpr std::size_t CARD_VLAN_OUTPUT_BYTES = 64 * 1024;

/// The command that reads the card VLANs from the platform database. The password goes
/// to the client as an option file on its standard input, never on a command line.
inline constexpr const char* SELECT_CARD_VLAN_COMMAND =
    "docker exec -i mariadb mysql --defaults-extra-file=/dev/stdin -uroot -D bmc-iaas "
    "-e \"select blade,card, vlan from t_card;\"";

// ---- The inspection, run on the switch worker --------------------------------------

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

// ---- Plain functions over text -----------------------------------------------------

/// One line of paged console output as the terminal shows it: pager prompts taken out,
/// then carriage returns and backspaces applied as the overwrites they are. A console
/// that erases "--More--" with CR, blanks, CR thus leaves the next line as it stands.
std::string displayed_line(std::string_view line);

/// The NAME column of "show process" output: the text after the last echo of the
/// command, split at CR LF; blank lines, the "PID NAME" header and pager prompt lines
/// skipped. Throws Failure on a line with fewer than two words.
std::vector<std::string> switch_process_names(std::string_view output);

/// "Switch Process Error: <missing names>" for "show process" output, or "".
std::string process_finding(std::string_view output);

/// The map of "/vlan_map.txt" output: from each line holding "vlan mapping all device",
/// its second and third runs of digits and dots as logical value and VLAN; logical
/// values outside 3001 to 3060 ignored, a later line replacing an earlier one. Throws
/// Failure on such a line with fewer than three runs or a run that is not an integer.
VlanMap parse_vlan_map(std::string_view output);

/// The rows of the client's batch output: per line (blank lines and lines holding "vlan"
/// skipped), the TAB-separated fields that are decimal digits and fit 64 bits, as
/// integers (a longer field is no number, as an empty one). At most `max_rows` rows: the
/// lines after them are not read.
std::vector<CardVlanRow> parse_card_vlan_rows(std::string_view output,
                                              std::size_t max_rows = MAX_CARD_VLAN_ROWS);

/// "Card N-C Switch-VLAN S does not match Database-VLAN D" for every row whose card has
/// no VLAN (or 0) on the switch or a different one. Throws Failure on a row without
/// exactly three numbers.
std::vector<std::string> compare_card_vlans(const std::vector<CardVlanRow>& rows, const VlanMap& vlan_map);

/// The client option file that carries the password: a [client] group with the value
/// quoted and escaped as the MariaDB client reads it.
std::string mysql_client_options(std::string_view password);

// ---- The finding ---------------------------------------------------------------------

/// The switch worker's result: a non-empty text is the switch finding, or the last BMC
/// line when another check already holds the primary finding.
void report_switch(std::string_view findings, WorkingState& state);

}  // namespace kestrun
