// The chassis map drawn at once on the operator's terminal and filled in as the reports
// come: the same map as at the end, with the locations still to come marked as
// waiting and the progress in its last line.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sweep/chassis_map.h"
#include "sweep/sweep_report.h"
#include "sweep/view_style.h"

namespace kestrun {

/// Whether the map can be drawn live: standard output is a terminal whose TERM is set
/// and not "dumb", of `window` rows and columns (both known), and the live map of
/// `style` (its widest state) fits in it, with a line to spare below for the cursor.
/// Otherwise the sweep shows its progress line and prints the map at the end.
bool live_map_fits(bool stdout_terminal, const char* term, std::optional<WindowSize> window,
                   const ViewStyle& style);

/// The map on the terminal. Every drawing moves the cursor up to the first line that
/// changed, writes the changed lines alone (each erased to its end), and leaves the
/// cursor at the start of the line below the map, in one write with the interrupts
/// blocked in the drawing thread: whenever a signal ends the tool, the cursor is below
/// the map. Safe to call from any thread.
class LiveMap {
public:
    explicit LiveMap(ViewStyle style) : style_(style) {}
    LiveMap(const LiveMap&) = delete;
    LiveMap& operator=(const LiveMap&) = delete;

    /// The slots with a card, once they are known.
    void set_cards(std::vector<CardSlot> cards);
    /// A report came in.
    void add(const SweepReport& report);
    /// Draws the map with `status` as its last line.
    void draw(const std::string& status);
    /// Draws the finished map, `lines` (chassis_map_lines), in place of the live one,
    /// for good. Throws Failure when standard output cannot take it: the map is the
    /// sweep's result.
    void finish(const std::vector<std::string>& lines);

    const ViewStyle& style() const { return style_; }

private:
    /// False when standard output could not take the drawing.
    bool show_locked(const std::vector<std::string>& lines);

    const ViewStyle style_;
    std::mutex lock_;
    std::vector<SweepReport> reports_;
    SweepWaiting waiting_;
    std::vector<std::string> drawn_;  ///< the lines on the screen, the cursor below them
    bool finished_ = false;
};

/// The terminal's changes from the lines `drawn` (the cursor on the line below them) to
/// `lines`: cursor up (CSI A) to the first line that differs, each changed line after a
/// carriage return and erased to its end (CSI K), cursor down (CSI B) over a line that
/// stayed, lines that are no longer erased, and the cursor back at the start of the line
/// below `lines`. Empty when nothing changed.
std::string screen_update(const std::vector<std::string>& drawn, const std::vector<std::string>& lines);

}  // namespace kestrun
