/*
 * Turns captured console and database text into records, and records into finding strings, with no
 * state kept between calls. Process output passes through switch_process_names into
 * process_finding. On the VLAN side, parse_vlan_map and parse_card_vlan_rows come first, and
 * compare_card_vlans then joins their results by logical slot value. Input that cannot be read
 * raises Failure, while a real mismatch is returned as text.
 */
#include "checks/switch/switch_parsers.h"

#include <algorithm>
#include <optional>

#include "findings/chassis.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

// A run of digits and dots read as an integer; a run with a dot is none. A run of more
// digits than 64 bits hold is clamped, as it always was: as a logical value it is out
// of range either way.
long long run_as_integer(const std::string& run, std::string_view line) {
    const std::optional<long long> value = all_digits(run) ? read_integer_clamped(run) : std::nullopt;
    if (!value)
        throw Failure("switch VLAN map: '" + run + "' is not an integer in '" + std::string(trim(line)) +
                      "'");
    return *value;
}

// Renders a row for failure texts: {1, 3} becomes "[1, 3]" and an empty row "[]".
std::string row_text(const CardVlanRow& row) {
    std::vector<std::string> fields;
    for (long long field : row)
        fields.push_back(std::to_string(field));
    return "[" + join(fields, ", ") + "]";
}

}  // namespace

std::string displayed_line(std::string_view line) {
    std::string text(line);
    // Prompts go before the control characters are applied, since they would otherwise take up
    // columns. Each search restarts at the front, so a prompt formed by joining the text around an
    // erased one is removed too.
    for (std::string_view prompt : {TYPE_PAGER_PROMPT, MORE_PAGER_PROMPT})
        for (std::size_t at; (at = text.find(prompt)) != std::string::npos;)
            text.erase(at, prompt.size());
    if (text.find_first_of("\r\b") == std::string::npos)
        return text;
    // Replays the line with a cursor. A carriage return only moves it, so "abc\rX" shows "Xbc",
    // and "ab\bc" shows "ac". The column never passes the end of the shown text, so a character
    // either overwrites or appends.
    std::string shown;
    std::size_t column = 0;
    for (char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\b') {
            // The column is unsigned: a backspace at the line start must leave it at 0 instead of
            // wrapping.
            column -= column > 0 ? 1 : 0;
        } else {
            if (column < shown.size())
                shown[column] = c;
            else
                shown.push_back(c);
            ++column;
        }
    }
    return shown;
}

std::vector<std::string> switch_process_names(std::string_view output) {
    constexpr std::string_view ECHO = "show process";
    const std::size_t echo = output.rfind(ECHO);
    // Without an echo the whole output is read as the table.
    if (echo != std::string_view::npos)
        output.remove_prefix(echo + ECHO.size());
    std::vector<std::string> names;
    for (std::string_view raw_line : split(trim(output), "\r\n")) {
        // Needs a name of its own: the trimmed line and its words are views into this string.
        const std::string shown = displayed_line(raw_line);
        const std::string_view line = trim(shown);
        if (line.empty() || line.substr(0, 8) == "PID NAME")
            continue;
        const std::vector<std::string_view> words = split_words(line);
        if (words.size() < 2)
            throw Failure("switch process table: no process name in '" + std::string(line) + "'");
        names.emplace_back(words[1]);
    }
    return names;
}

std::string process_finding(std::string_view output) {
    const std::vector<std::string> names = switch_process_names(output);
    std::vector<std::string> missing;
    // Names must match in full. Output without any process line reports all the required names;
    // one listing only mstpd and nsm gives "Switch Process Error: hsl lacpd".
    for (std::string_view required : REQUIRED_SWITCH_PROCESSES)
        if (std::find(names.begin(), names.end(), required) == names.end())
            missing.emplace_back(required);
    return missing.empty() ? std::string() : "Switch Process Error: " + join(missing, " ");
}

VlanMap parse_vlan_map(std::string_view output) {
    VlanMap vlan_map;
    if (output.empty())
        return vlan_map;
    for (std::string_view line : split(output, "\n")) {
        if (!contains(line, "vlan mapping all device"))
            continue;
        const std::vector<std::string> runs = reg_get_numbers(line);
        if (runs.size() < 3)
            throw Failure("switch VLAN map: fewer than three numbers in '" + std::string(trim(line)) + "'");
        // Both numbers are converted before the slot range is tested, so an unreadable VLAN fails
        // even on a line that would be ignored.
        const long long logical = run_as_integer(runs[1], line);
        const long long vlan = run_as_integer(runs[2], line);
        if (logical >= FIRST_SLOT.logical_value() && logical <= LAST_SLOT.logical_value())
            vlan_map[logical] = vlan;
    }
    return vlan_map;
}

std::vector<CardVlanRow> parse_card_vlan_rows(std::string_view output, std::size_t max_rows) {
    std::vector<CardVlanRow> rows;
    // Line by line without splitting the whole answer first: it may be long.
    while (!output.empty() && rows.size() < max_rows) {
        // The last line may lack a newline: find then gives npos, which is cut to the remaining
        // size, and the removal below is capped likewise.
        const std::size_t end = std::min(output.find('\n'), output.size());
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(std::min(end + 1, output.size()));
        if (trim(line).empty() || contains(line, "vlan"))
            continue;
        // Unreadable fields are dropped but the row is kept, so "1\t3\tNULL" becomes {1, 3} and
        // compare_card_vlans rejects it.
        CardVlanRow row;
        for (std::string_view field : split(line, "\t")) {
            field = trim(field);
            const std::optional<long long> value = all_digits(field) ? read_integer(field) : std::nullopt;
            if (value)
                row.push_back(*value);
        }
        rows.push_back(std::move(row));
    }
    // Text is left over only when the row limit ended the loop.
    if (!output.empty())
        debug_print("select_all_card_vlan: more than " + std::to_string(max_rows) +
                    " rows; the rest is not read");
    return rows;
}

std::vector<std::string> compare_card_vlans(const std::vector<CardVlanRow>& rows, const VlanMap& vlan_map) {
    std::vector<std::string> findings;
    for (const CardVlanRow& row : rows) {
        // One malformed row abandons the comparison, including findings already collected.
        if (row.size() != 3)
            throw Failure("card VLAN row without exactly three numbers: " + row_text(row));
        const long long node = row[0];
        const long long card = row[1];
        const long long database_vlan = row[2];
        // Stays 0 both when node and card have no logical value and when the map has no entry for
        // it.
        long long switch_vlan = 0;
        if (const std::optional<long long> logical = logical_value(node, card)) {
            if (const auto entry = vlan_map.find(*logical); entry != vlan_map.end())
                switch_vlan = entry->second;
        }
        // The separate zero test reports a card without a switch VLAN even if the database also
        // holds 0, where plain inequality would find a match.
        if (switch_vlan == 0 || switch_vlan != database_vlan)
            findings.push_back("Card " + std::to_string(node) + "-" + std::to_string(card) + " Switch-VLAN " +
                               std::to_string(switch_vlan) + " does not match Database-VLAN " +
                               std::to_string(database_vlan));
    }
    return findings;
}

std::string mysql_client_options(std::string_view password) {
    // Unescaped, a quote would end the value early and a newline would break the line; a"b becomes
    // a\"b. The result carries the password in readable form.
    std::string quoted;
    for (char c : password) {
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\b':
                quoted += "\\b";
                break;
            default:
                quoted += c;
        }
    }
    return "[client]\npassword=\"" + quoted + "\"\n";
}

}  // namespace kestrun
