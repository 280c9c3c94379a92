/*
 * Runs ping and reads its closing summary. net_check picks the host and calls probe under
 * handle_error; probe builds the command and hands its output to get_ping_data, which starts from
 * the "no reply" defaults and overwrites what it can read. A nonzero exit therefore looks the same
 * as a host that lost every packet, while a thrown failure stays distinct in the Guarded result.
 */
#include "checks/bmc/ping.h"

#include <optional>

#include "runtime/exec.h"
#include "runtime/numbers.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

PingStats probe(const std::string& target, int count, double interval) {
    // The defaults give 0.01 * 100 + 2 = 3 seconds, one more than ping's own -w 2 deadline, so
    // ping normally ends by itself and prints its summary. The cast drops fractions.
    const auto limit = static_cast<long>(interval * count + 2);
    const std::string command = "timeout " + std::to_string(limit) + " ping -i " + format_real(interval) +
                                " -c " + std::to_string(count) + " -q -w 2 " + target;
    ExecOptions options;
    options.ping = true;
    const CmdResult result = exec_cmd(command, options);
    if (result.code != 0)
        return {};
    return get_ping_data(result.stdout_text, target);
}

}  // namespace

void PingStats::set_rtt(const std::string& key, double value) {
    for (auto& [name, figure] : rtt) {
        if (name == key) {
            figure = value;
            return;
        }
    }
    rtt.emplace_back(key, value);
}

PingStats get_ping_data(std::string_view output, std::string_view target) {
    PingStats stats;
    const std::string marker = std::string(target) + " ping statistics";
    const std::string_view text = trim(output);
    const size_t at = text.rfind(marker);
    if (at == std::string_view::npos)
        return stats;
    const auto lines = split(text.substr(at + marker.size()), "\n");
    // lines[0] is the rest of the marker line, lines[1] holds the packet counts and lines[2] the
    // round-trip times.
    if (lines.size() < 3)
        return stats;

    for (std::string_view field : split(lines[1], ",")) {
        if (!contains(field, "packet loss"))
            continue;
        field = trim(field);
        // From "98 received, 2% packet loss" this keeps "2%".
        stats.loss = std::string(field.substr(0, field.find(' ')));
        break;
    }

    const auto sides = split(lines[2], "=");
    if (sides.size() != 2)
        return stats;
    // In "rtt min/avg/max/mdev = 0.1/0.2/0.3/0.1 ms" the last word left of "=" holds the names,
    // and the values end at the blank before the unit. Names and values are paired by position.
    const auto name_words = split_words(sides[0]);
    if (name_words.empty())
        return stats;
    const auto names = split(name_words.back(), "/");
    const std::string_view right = trim(sides[1]);
    const auto values = split(right.substr(0, right.find(' ')), "/");
    for (size_t i = 0; i < names.size(); ++i) {
        const auto value = i < values.size() ? read_real(values[i]) : std::nullopt;
        // Figures stored before the first unreadable one stay; the rest keep their defaults.
        if (!value)
            break;
        stats.set_rtt("rtt_" + std::string(names[i]), *value);
    }
    return stats;
}

Guarded<PingStats> net_check(const std::string& target, int count, double interval) {
    const std::string host = target.empty() ? settings().ping_host : target;
    return handle_error("net_check", probe, host, count, interval);
}

std::string format_ping_stats(const PingStats& stats) {
    std::string text = "loss: " + stats.loss;
    for (const auto& [key, value] : stats.rtt)
        text += " " + key + ": " + format_real(value);
    return text;
}

}  // namespace kestrun
