// Readers of what the switch console and the platform database print, and the findings
// they make. Each takes text or the records read from it; those that throw Failure do
// so on a line they cannot read.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

/// The switch CLI's pager prompt answered with CR LF.
inline constexpr std::string_view TYPE_PAGER_PROMPT = "Type <CR> to continue, Q<CR> to stop:";
/// The pager prompt answered with one blank and no line ending.
inline constexpr std::string_view MORE_PAGER_PROMPT = "--More--";

/// The switch's control processes, in the order the finding names the missing ones.
inline constexpr std::array<std::string_view, 4> REQUIRED_SWITCH_PROCESSES = {"mstpd", "hsl", "nsm", "lacpd"};

/// The switch's VLAN of each card, by the card's logical value (CardSlot::logical_value).
using VlanMap = std::map<long long, long long>;
/// The integer fields of one t_card result line, in order: normally blade, card, vlan.
using CardVlanRow = std::vector<long long>;

/// The most rows the database read takes (the chassis has 60 cards): an answer beyond
/// that is read as cut short there.
inline constexpr std::size_t MAX_CARD_VLAN_ROWS = 1000;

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
/// its second and third runs of digits and dots as logical value and VLAN; a logical
/// value of no slot ignored, a later line replacing an earlier one. Throws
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

}  // namespace kestrun
