// The sweep's progress line on a terminal.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace kestrun {

/// A status line on standard error that a terminal redraws in place, once a second and
/// whenever its text changes, with carriage returns and blanks alone (no escape
/// sequence). Its text must fit the terminal's width. Disabled, it writes nothing at all.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    /// Clears the line.
    ~ProgressLine();

    /// From now on the line shows what `text` returns (called under the line's lock,
    /// from this thread or the redrawing one); drawn at once.
    void show(std::function<std::string()> text);

    /// Draws the line again now, e.g. after a count behind its text changed.
    void redraw();

    /// Runs `print` with the line cleared, then draws it again: for output to a
    /// terminal that the line shares.
    void around(const std::function<void()>& print);

    /// Clears the line for good.
    void clear();

private:
    void draw_locked();
    void erase_locked();
    void tick(std::stop_token stop);

    const bool enabled_;
    std::mutex lock_;
    std::condition_variable_any wake_;  ///< wakes the ticker when it is stopped
    bool cleared_ = false;
    std::size_t drawn_ = 0;  ///< columns the line takes on the terminal now
    std::function<std::string()> text_;
    std::jthread ticker_;  ///< last: stopped and joined before what it uses goes
};

/// The sweep's progress texts, one per stage: "looking for cards · 3 s", "bmc and
/// switch · 9 s", and while the cards run "cards 23/60 · 2 not healthy · 14 s" (the BMC's
/// report counted among those not healthy, not among the cards).
std::string finding_cards_text(long long seconds);
std::string bmc_text(long long seconds);
std::string cards_text(std::size_t done, std::size_t total, std::size_t not_healthy, long long seconds);

}  // namespace kestrun
