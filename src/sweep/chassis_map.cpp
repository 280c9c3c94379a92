#include "sweep/chassis_map.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "findings/codes.h"
#include "runtime/text.h"
#include "sweep/card_slots.h"
#include "sweep/shared_cause.h"
#include "sweep/sweep_outcomes.h"

namespace kestrun {

namespace {

constexpr std::string_view CUT_MARK = "...";
/// The cell of a slot without a card.
constexpr std::string_view NO_CARD_MARK = "-";
/// The cell of a location whose report is still to come.
constexpr std::string_view WAITING_MARK = "...";

/// What one cell, or one code in the list below the map, shows.
struct Mark {
    std::string text;
    std::string_view color;
};

/// How the map is laid out: the row labels' width, the blanks between cells, and
/// whether the labels carry the words "node" and "card".
struct MapLayout {
    std::size_t label;
    std::size_t gap;
    bool words;

    std::size_t width() const {
        return label + static_cast<std::size_t>(NODE_CARDS) * (gap + MAP_CELL_WIDTH);
    }
};

constexpr MapLayout WIDE_MAP{7, 2, true};
constexpr MapLayout NARROW_MAP{3, 1, false};

// The list of sick locations: mark, location, code and level, then the reason.
constexpr std::size_t MARK_WIDTH = 2;
constexpr std::size_t LOCATION_WIDTH = 6;
constexpr std::size_t CODE_WIDTH = 7;
constexpr std::size_t LEVEL_WIDTH = 6;
constexpr std::size_t REASON_COLUMN = MARK_WIDTH + LOCATION_WIDTH + CODE_WIDTH + LEVEL_WIDTH;

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t shown = shown_width(text);
    if (shown < width)
        out.append(width - shown, ' ');
    return out;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string without_trailing_blanks(std::string line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

/// The text as characters a terminal prints in one line: control and format characters
/// (blanked_on_terminal) and bytes that are not UTF-8 become blanks; at most `width`
/// characters, a longer text cut and ending in "...".
std::string fitted(std::string_view text, std::size_t width) {
    std::vector<std::string> characters;
    std::size_t pos = 0;
    // One character past the width is enough to know that the text is cut.
    while (pos < text.size() && characters.size() <= width) {
        const std::optional<Utf8Char> decoded = decode_utf8(text.substr(pos));
        const std::size_t length = decoded ? decoded->length : 1;
        const bool blank = !decoded || blanked_on_terminal(decoded->cp);
        characters.push_back(blank ? std::string(" ") : std::string(text.substr(pos, length)));
        pos += length;
    }
    std::string out;
    const bool cut = characters.size() > width;
    const std::size_t keep = cut ? width - std::min(width, CUT_MARK.size()) : characters.size();
    for (std::size_t i = 0; i < keep; ++i)
        out += characters[i];
    if (cut)
        out = std::string(trim(out)) + std::string(CUT_MARK.substr(0, width));
    return out;
}

/// Pieces joined by `separator` in lines of at most `width` characters; where a line
/// breaks, it ends in the separator's visible part (", " gives ",").
std::vector<std::string> wrapped(const std::vector<std::string>& pieces, std::string_view separator,
                                 std::size_t width) {
    const std::string line_end = without_trailing_blanks(std::string(separator));
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& piece : pieces) {
        if (line.empty()) {
            line = piece;
        } else if (shown_width(line) + shown_width(separator) + shown_width(piece) <= width) {
            line += std::string(separator) + piece;
        } else {
            lines.push_back(line + line_end);
            line = piece;
        }
    }
    lines.push_back(line);
    return lines;
}

std::string_view color_of(const SweepReport& report) {
    const SweepOutcome outcome = report.outcome();
    // A card's own finding; a node's or the whole chassis's weighs more.
    if (outcome == SweepOutcome::finding && report.errorlevel != "Card")
        return SGR_RED;
    return outcome_row(outcome).color;
}

Mark healthy_mark() {
    const OutcomeRow& row = outcome_row(SweepOutcome::healthy);
    return {std::string(row.mark), row.color};
}

/// A card slot's cell; no report: no card there.
Mark card_mark(const SweepReport* report) {
    if (report == nullptr)
        return {std::string(NO_CARD_MARK), SGR_DIM};
    const OutcomeRow& row = outcome_row(report->outcome());
    return {row.mark.empty() ? fitted(report->code, MAP_CELL_WIDTH) : std::string(row.mark),
            color_of(*report)};
}

// The switch is inspected within the BMC's inspection, whose one code is the switch's
// only when the BMC's own checks found nothing; a finding of the BMC, or a failed
// inspection, leaves the switch's state unknown to the sweep.
Mark bmc_mark(const SweepReport* bmc) {
    if (bmc != nullptr && bmc->code == SWITCH_CODE)
        return healthy_mark();
    return card_mark(bmc);
}

Mark switch_mark(const SweepReport* bmc) {
    if (bmc == nullptr)
        return {"-", SGR_DIM};
    if (bmc->code == SUCCESS_CODE)
        return healthy_mark();
    if (bmc->code == SWITCH_CODE)
        return {bmc->code, SGR_RED};
    return {"unknown", SGR_DIM};
}

class Painter {
public:
    explicit Painter(bool color) : color_(color) {}

    /// The mark's text, coloured when colours are on, padded to `width` characters.
    std::string operator()(const Mark& mark, std::size_t width) const {
        std::string text = color_ && !mark.color.empty()
                               ? std::string(mark.color) + mark.text + std::string(SGR_RESET)
                               : mark.text;
        const std::size_t shown = shown_width(mark.text);
        return text + std::string(width > shown ? width - shown : 0, ' ');
    }

private:
    const bool color_;
};

const Mark WAITING{std::string(WAITING_MARK), SGR_DIM};

std::vector<std::string> map_lines(const std::vector<SweepReport>& reports, const MapLayout& layout,
                                   const Painter& paint, const SweepWaiting& waiting) {
    const SweepReport* bmc = nullptr;
    std::map<std::string, const SweepReport*, std::less<>> cards;
    for (const SweepReport& report : reports) {
        if (report.location == BMC_LOCATION)
            bmc = &report;
        else
            cards.emplace(report.location, &report);
    }
    const std::string gap(layout.gap, ' ');
    std::vector<std::string> lines;
    const bool bmc_waiting = bmc == nullptr && waiting.bmc;
    lines.push_back(
        padded("bmc", layout.label) + gap + paint(bmc_waiting ? WAITING : bmc_mark(bmc), MAP_CELL_WIDTH) +
        gap + padded("switch", MAP_CELL_WIDTH) + gap + paint(bmc_waiting ? WAITING : switch_mark(bmc), 0));

    std::string header = padded(layout.words ? "" : "n/c", layout.label);
    for (int card = 1; card <= NODE_CARDS; ++card)
        header += gap + padded((layout.words ? "card " : "") + std::to_string(card), MAP_CELL_WIDTH);
    lines.push_back(header);

    std::string row;
    for (const CardSlot& slot : all_slots()) {
        if (slot.card == 1) {
            if (!row.empty())
                lines.push_back(row);
            const std::string number = std::to_string(slot.node);
            row = layout.words ? "node " + right_aligned(number, 2) : right_aligned(number, layout.label);
        }
        const auto found = cards.find(slot.name());
        const bool slot_waiting =
            found == cards.end() &&
            (!waiting.cards || std::binary_search(waiting.cards->begin(), waiting.cards->end(), slot));
        row += gap + paint(slot_waiting ? WAITING : card_mark(found == cards.end() ? nullptr : found->second),
                           MAP_CELL_WIDTH);
    }
    lines.push_back(row);
    return lines;
}

std::string sick_line(const SweepReport& report, std::size_t width, const Painter& paint) {
    const bool unread = report.outcome() == SweepOutcome::unread;
    const std::string reason = unread                  ? "card data not read: " + report.cardinfo.value_or("")
                               : report.reason.empty() ? "-"
                                                       : report.reason;
    return padded(unread ? "?" : "!", MARK_WIDTH) +
           padded(fitted(report.location, LOCATION_WIDTH - 1), LOCATION_WIDTH) +
           paint({fitted(report.code, CODE_WIDTH - 1), color_of(report)}, CODE_WIDTH) +
           padded(unread ? "" : fitted(report.errorlevel, LEVEL_WIDTH - 1), LEVEL_WIDTH) +
           fitted(reason, width - REASON_COLUMN);
}

/// The line of a shared cause, in place of its cards' own: where, what, and which cards
/// (a node's by number, the chassis's counted).
std::string cause_line(const SharedCause& cause, std::size_t width, const Painter& paint) {
    std::string cards;
    if (cause.scope == CauseScope::chassis) {
        cards = std::to_string(cause.cards.size()) + " cards";
    } else {
        std::vector<std::string> numbers;
        for (const std::string& location : cause.cards)
            numbers.push_back(location.substr(location.find('_') + 1));
        cards = "cards " + join(numbers, ", ");
    }
    const std::string where = cause.where();
    return padded("!", MARK_WIDTH) + paint({where, SGR_RED}, where.size() + 2) +
           fitted(std::string(cause.words) + ": " + cards, width - MARK_WIDTH - where.size() - 2);
}

/// The lines of the locations that are not healthy: one per shared cause, in place of
/// the lines of the cards it explains (the chassis's in place of the nodes' too), at
/// the place of its first card; one per location otherwise.
std::vector<std::string> sick_lines(const std::vector<SweepReport>& reports, std::size_t width,
                                    const Painter& paint) {
    const std::vector<SharedCause> causes = shared_causes(reports);
    std::map<std::string_view, const SharedCause*, std::less<>> explained;
    for (const SharedCause& cause : causes)
        for (const std::string& card : cause.cards)
            explained.emplace(card, &cause);  // the chassis's comes first and stays
    std::vector<std::string> lines;
    const SharedCause* last = nullptr;
    for (const SweepReport& report : reports) {
        const auto found = explained.find(report.location);
        if (found == explained.end()) {
            if (report.outcome() != SweepOutcome::healthy)
                lines.push_back(sick_line(report, width, paint));
        } else if (found->second != last) {
            last = found->second;
            lines.push_back(cause_line(*last, width, paint));
        }
    }
    return lines;
}

/// The map's width: the last column stays free, as a terminal that wraps there would
/// add an empty line.
std::size_t map_width(const ViewStyle& style) {
    return std::max(style.columns, MIN_VIEW_COLUMNS) - 1;
}

/// The map and its legend, `waiting` marked as such.
std::vector<std::string> map_and_legend(const std::vector<SweepReport>& reports, const ViewStyle& style,
                                        const SweepWaiting* waiting) {
    const std::size_t width = map_width(style);
    const Painter paint(style.color);
    std::vector<std::string> lines =
        map_lines(reports, WIDE_MAP.width() <= width ? WIDE_MAP : NARROW_MAP, paint,
                  waiting != nullptr ? *waiting : SweepWaiting{false, std::vector<CardSlot>{}});

    std::vector<std::string> legend;
    for (const OutcomeRow& row : OUTCOMES)
        legend.emplace_back(row.legend);
    legend.push_back(std::string(NO_CARD_MARK) + " no card");
    if (waiting != nullptr)
        legend.push_back(std::string(WAITING_MARK) + " waiting");
    for (std::string& line : wrapped(legend, " \u00b7 ", width))
        lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::vector<std::string> chassis_map_lines(const std::vector<SweepReport>& reports, const ViewStyle& style) {
    const std::size_t width = map_width(style);
    const Painter paint(style.color);
    std::vector<std::string> lines = map_and_legend(reports, style, nullptr);
    for (std::string& line : sick_lines(reports, width, paint))
        lines.push_back(std::move(line));

    for (std::string& line : wrapped(count_parts(count_reports(reports)), COUNT_SEPARATOR, width))
        lines.push_back(std::move(line));
    for (std::string& line : lines)
        line = without_trailing_blanks(std::move(line));
    return lines;
}

std::vector<std::string> live_map_lines(const std::vector<SweepReport>& reports, const SweepWaiting& waiting,
                                        std::string_view status, const ViewStyle& style) {
    std::vector<std::string> lines = map_and_legend(reports, style, &waiting);
    lines.push_back(fitted(status, map_width(style)));
    for (std::string& line : lines)
        line = without_trailing_blanks(std::move(line));
    return lines;
}

}  // namespace kestrun
