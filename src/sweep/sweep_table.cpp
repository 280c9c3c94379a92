#include "sweep/sweep_table.h"

#include <optional>
#include <string_view>

#include "runtime/text.h"

namespace kestrun {

namespace {

constexpr std::size_t MARK_WIDTH = 2;
constexpr std::size_t LOCATION_WIDTH = 10;
constexpr std::size_t CODE_WIDTH = 8;
constexpr std::size_t LEVEL_WIDTH = 6;
constexpr std::size_t REASON_WIDTH = TABLE_WIDTH - MARK_WIDTH - LOCATION_WIDTH - CODE_WIDTH - LEVEL_WIDTH;
constexpr std::string_view CUT_MARK = "...";

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

/// The text as characters a terminal prints in one line: control characters (C0, DEL,
/// C1) and bytes that are not UTF-8 become blanks; at most `width` characters, a longer
/// text cut and ending in "...".
std::string fitted(std::string_view text, std::size_t width) {
    std::vector<std::string> characters;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<Utf8Char> decoded = decode_utf8(text.substr(pos));
        const std::size_t length = decoded ? decoded->length : 1;
        const bool control = !decoded || decoded->cp < 0x20 || (decoded->cp >= 0x7F && decoded->cp < 0xA0);
        characters.push_back(control ? std::string(" ") : std::string(text.substr(pos, length)));
        pos += length;
    }
    std::string out;
    const bool cut = characters.size() > width;
    const std::size_t keep = cut ? width - CUT_MARK.size() : characters.size();
    for (std::size_t i = 0; i < keep; ++i)
        out += characters[i];
    if (cut)
        out = std::string(trim(out)) + std::string(CUT_MARK);
    return out;
}

std::string row(std::string_view mark, std::string_view location, std::string_view code,
                std::string_view level, std::string_view reason) {
    std::string line = padded(mark, MARK_WIDTH) +
                       padded(fitted(location, LOCATION_WIDTH - 1), LOCATION_WIDTH) +
                       padded(fitted(code, CODE_WIDTH - 1), CODE_WIDTH);
    if (!level.empty() || !reason.empty())
        line += padded(fitted(level, LEVEL_WIDTH - 1), LEVEL_WIDTH) + fitted(reason, REASON_WIDTH);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

}  // namespace

SweepCount count_reports(const std::vector<SweepReport>& reports) {
    SweepCount count;
    for (const SweepReport& report : reports) {
        switch (report.outcome()) {
            case SweepOutcome::healthy:
                ++count.healthy;
                break;
            case SweepOutcome::finding:
                ++count.findings;
                break;
            case SweepOutcome::failed:
                ++count.failed;
                break;
            case SweepOutcome::unread:
                ++count.unread;
                break;
        }
    }
    return count;
}

std::string count_line(const SweepCount& count) {
    return std::to_string(count.healthy) + " healthy, " + std::to_string(count.findings) +
           " with findings, " + std::to_string(count.failed) + " failed, " + std::to_string(count.unread) +
           " unread";
}

std::vector<std::string> table_lines(const std::vector<SweepReport>& reports) {
    std::vector<std::string> lines{row("", "LOCATION", "CODE", "LEVEL", "REASON")};
    for (const SweepReport& report : reports)
        if (report.outcome() == SweepOutcome::healthy)
            lines.push_back(row("", report.location, report.code, "", ""));
    for (const SweepReport& report : reports) {
        const SweepOutcome outcome = report.outcome();
        if (outcome == SweepOutcome::unread)
            lines.push_back(
                row("?", report.location, report.code, "", "card data not read: " + *report.cardinfo));
        else if (outcome != SweepOutcome::healthy)
            lines.push_back(row("!", report.location, report.code, report.errorlevel,
                                report.reason.empty() ? "-" : report.reason));
    }
    lines.push_back(count_line(count_reports(reports)));
    return lines;
}

std::string progress_text(std::size_t done, std::size_t total, std::size_t findings, long long seconds) {
    return "cards " + std::to_string(done) + "/" + std::to_string(total) + " \u00b7 " +
           std::to_string(findings) + (findings == 1 ? " finding" : " findings") + " \u00b7 " +
           std::to_string(seconds) + " s";
}

}  // namespace kestrun
