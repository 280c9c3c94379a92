/*
 * Turns the printed output of the card's tools into the values of CardData, working only on the
 * text handed in and keeping no state between calls. Lines are picked by plain substrings and
 * words mostly by position. What is absent tends to leave a field at its default, whereas a picked
 * line with too few words or an unreadable number throws Failure, which CardInspect's guards turn
 * into text.
 */
#include "checks/card/card_parsers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

/// The word at `index` of a line split at white space; Failure when the line is shorter.
std::string_view word_at(std::string_view line, size_t index, std::string_view what) {
    const auto words = split_words(line);
    if (index >= words.size())
        throw Failure(std::string(what) + ": no word " + std::to_string(index + 1) + " in '" +
                      std::string(trim(line)) + "'");
    // The view points into `line`, not into the local vector, so it stays valid as long as the
    // caller's text does.
    return words[index];
}

double real_or_fail(std::string_view text, std::string_view what) {
    const auto value = read_real(text);
    if (!value)
        throw Failure(std::string(what) + ": '" + std::string(text) + "' is not a number");
    return *value;
}

/// A packet counter: the text after the last ":" of the line's second word, when it is a
/// plain decimal count; nothing otherwise.
std::optional<long long> packet_count(std::string_view line) {
    std::string_view word = word_at(line, 1, "ifconfig");
    // "RX packets:123 errors:0" gives the word "packets:123" and so 123; "RX packets 123" gives
    // just "packets", which is no count, and the caller keeps its old value.
    const size_t colon = word.rfind(':');
    if (colon != std::string_view::npos)
        word.remove_prefix(colon + 1);
    word = trim(word);
    if (!all_digits(word))
        return std::nullopt;
    long long count = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), count);
    if (error != std::errc() || end != word.data() + word.size())
        throw Failure("ifconfig: packet count '" + std::string(word) + "' is out of range");
    return count;
}

/// A size such as 3.5G or 300M in K units, two decimals; an unknown unit gives 0.0.
double size_in_k(std::string_view part) {
    const std::string_view word = word_at(part, 0, "top memory");
    return unit_converter(real_or_fail(word.substr(0, word.size() - 1), "top memory"),
                          word.substr(word.size() - 1), "K");
}

/// Half to even, as the report's integer percentages are rounded.
long long round_to_integer(double value) {
    const double rounded = std::nearbyint(value);
    // Casting a double outside the range of long long is undefined; 9.0e18 lies just under the
    // limit of about 9.22e18, and NaN and infinity are caught first.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e18)
        throw Failure("percentage out of range");
    return static_cast<long long>(rounded);
}

// "Mem: 2000M total, 1500M used, 500M free, 10M buffers" gives 500 / 2000 = 25 percent, so mem is
// the free share. A line of another layout leaves mem as it was.
void read_memory_line(std::string_view line, TopData& top) {
    std::string_view figures = line.substr(line.rfind(':') + 1);
    const auto parts = split(trim(figures), ",");
    if (parts.size() <= 3 || !contains(parts[0], "total") || !contains(parts[2], "free"))
        return;
    const double total = size_in_k(parts[0]);
    const double free = size_in_k(parts[2]);
    // A total below 1K, or the 0.0 of an unknown unit, would make the division meaningless.
    if (std::trunc(total) != 0.0)
        top.mem = round_to_integer(free / total * 100);
}

// Needs at least five words, which parse_top checks, with idle as the fifth. "800%cpu" and
// "600%idle" give cpu 75, the idle share, and cpu_ratio 200, the busy points.
void read_cpu_line(const std::vector<std::string_view>& words, TopData& top) {
    const std::string_view capacity = words[0].substr(0, words[0].find('%'));
    const std::string_view idle_text = words[4].substr(0, words[4].find('%'));
    const auto capacity_whole = read_integer(capacity);
    if (!capacity_whole)
        throw Failure("top cpu: '" + std::string(capacity) + "' is not an integer");
    const double idle = real_or_fail(idle_text, "top cpu");
    if (*capacity_whole != 0)
        top.cpu = round_to_integer(idle / static_cast<double>(*capacity_whole) * 100);
    top.cpu_total = std::string(capacity);
    top.cpu_ratio = real_or_fail(capacity, "top cpu") - idle;
}

}  // namespace

std::string parse_device_serial(const CmdResult& devices, const CardSlot& slot) {
    std::vector<std::string_view> lines;
    bool usable = false;
    for (std::string_view line : split(devices.stdout_text, "\n")) {
        if (slot_listed(line, slot)) {
            lines.push_back(line);
            usable = usable || contains(line, "device");
        }
    }
    if (devices.code != 0 || !usable)
        throw Failure("adb device not exist");
    return std::string(split_words(lines.front()).front());
}

std::string card_text_value(const CmdResult& result) {
    std::string value = result.code != 0 ? "cmd exec error" : result.stdout_text;
    value.erase(std::remove(value.begin(), value.end(), ','), value.end());
    return value;
}

AgentProcess parse_agent_process(std::string_view output) {
    if (!contains(output, "AC_card_agent"))
        return AgentProcess::error;
    // The local address of the first listed socket.
    return contains(word_at(output, 3, "netstat"), "10302") ? AgentProcess::running
                                                            : AgentProcess::port_error;
}

double parse_data_space(std::string_view output) {
    if (!contains(output, "%"))
        return 0.0;
    const auto runs = reg_get_numbers(output);
    return runs.empty() ? 0.0 : real_or_fail(runs.front(), "df");
}

EepromInfo parse_eeprom(std::string_view output) {
    static constexpr std::pair<std::string_view, std::string EepromInfo::*> kFields[] = {
        {"MAC0 Addr", &EepromInfo::mac0},
        {"AssetTag1", &EepromInfo::tag14},
        {"Card Inner Address", &EepromInfo::slot},
        {"Virtual IP", &EepromInfo::vip},
    };
    EepromInfo info;
    for (std::string_view line : split(output, "\n")) {
        // The last colon splits label from value, so a value with colons of its own keeps only its
        // last piece; a line without a colon is taken whole.
        const size_t colon = line.rfind(':');
        const std::string_view value = trim(colon == std::string_view::npos ? line : line.substr(colon + 1));
        for (const auto& [label, field] : kFields) {
            if (contains(line, label)) {
                info.*field = std::string(value);
                break;
            }
        }
    }
    return info;
}

Eth0Data parse_ifconfig(std::string_view output) {
    Eth0Data eth0;
    if (contains(output, "No such device"))
        return eth0;
    for (std::string_view line : split(output, "\n")) {
        const std::string_view trimmed = trim(line);
        if (contains(line, "HWaddr")) {
            // Clearing keeps a second HWaddr line from being appended to the first.
            // "00:11:22:aa:bb:cc" becomes "001122AABBCC", the form card_report compares with the
            // EEPROM's MAC0.
            eth0.mac.clear();
            for (char c : word_at(line, 4, "ifconfig"))
                if (c != ':')
                    eth0.mac += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        } else if (trimmed.starts_with("RX packets")) {
            if (const auto count = packet_count(line))
                eth0.rx_packets = *count;
        } else if (trimmed.starts_with("TX packets")) {
            if (const auto count = packet_count(line))
                eth0.tx_packets = *count;
            // Reading stops at the TX line, so the RX line must come before it, as ifconfig prints
            // them.
            break;
        }
    }
    return eth0;
}

TopData parse_top(std::string_view output) {
    TopData top;
    for (std::string_view line : split(output, "\n")) {
        // Process rows follow this header; stopping here keeps a process name from passing for a
        // summary line.
        if (contains(line, "PID USER"))
            break;
        if (contains(line, "Mem:")) {
            read_memory_line(line, top);
            continue;
        }
        const auto words = split_words(line);
        if (contains(line, "%cpu") && contains(line, "%idle") && words.size() > 5)
            read_cpu_line(words, top);
    }
    return top;
}

bool parse_curl(std::string_view output) {
    // An empty output, as when curl got no answer, reads as false.
    return contains(output, "200 OK");
}

}  // namespace kestrun
