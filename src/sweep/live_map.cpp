#include "sweep/live_map.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "runtime/failure.h"
#include "runtime/files.h"

namespace kestrun {

namespace {

// ECMA-48 control sequences, the only ones the live map writes besides the colours.
std::string cursor_up(std::size_t lines) {
    return "\x1b[" + std::to_string(lines) + "A";
}
std::string cursor_down(std::size_t lines) {
    return "\x1b[" + std::to_string(lines) + "B";
}
constexpr std::string_view ERASE_TO_END = "\x1b[K";

/// Writes `text` to standard output in one go, the interrupts blocked meanwhile in this
/// thread, so that a signal's handler runs on another one and never ends the tool
/// half-way through a drawing.
bool write_screen(std::string_view text) {
    sigset_t interrupts;
    sigset_t saved;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved);
    const bool written = write_all(STDOUT_FILENO, text);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return written;
}

}  // namespace

bool live_map_fits(bool stdout_terminal, const char* term, std::optional<WindowSize> window,
                   const ViewStyle& style) {
    if (!stdout_terminal || term == nullptr || term[0] == '\0' || std::string_view(term) == "dumb" ||
        !window || window->rows == 0 || window->columns == 0)
        return false;
    // The widest state: every location waiting, the longest status.
    const std::vector<std::string> widest = live_map_lines({}, SweepWaiting{}, "", style);
    return style.columns <= window->columns && widest.size() + 1 <= window->rows;
}

void LiveMap::set_cards(std::vector<CardSlot> cards) {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.cards = std::move(cards);
}

void LiveMap::add(const SweepReport& report) {
    std::lock_guard<std::mutex> hold(lock_);
    if (report.location == BMC_LOCATION)
        waiting_.bmc = false;
    reports_.push_back(report);
}

void LiveMap::draw(const std::string& status) {
    std::lock_guard<std::mutex> hold(lock_);
    // Best effort while the sweep runs: a drawing that standard output did not take is
    // made good by the next one, and the finished map is checked.
    if (!finished_)
        (void)show_locked(live_map_lines(reports_, waiting_, status, style_));
}

void LiveMap::finish(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    if (!show_locked(lines))
        throw Failure("cannot write to standard output: " + errno_text(errno));
}

bool LiveMap::show_locked(const std::vector<std::string>& lines) {
    const std::string update = screen_update(drawn_, lines);
    if (!update.empty() && !write_screen(update))
        return false;
    drawn_ = lines;
    return true;
}

std::string screen_update(const std::vector<std::string>& drawn, const std::vector<std::string>& lines) {
    std::size_t first = 0;
    while (first < drawn.size() && first < lines.size() && drawn[first] == lines[first])
        ++first;
    if (first == drawn.size() && first == lines.size())
        return {};
    std::string out;
    if (first < drawn.size())
        out += cursor_up(drawn.size() - first);
    std::size_t row = first;
    std::size_t unchanged = 0;  // lines passed over, not yet moved down by
    for (; row < lines.size(); ++row) {
        if (row < drawn.size() && drawn[row] == lines[row]) {
            ++unchanged;
            continue;
        }
        if (unchanged != 0)
            out += cursor_down(unchanged);
        unchanged = 0;
        out += "\r" + lines[row] + std::string(ERASE_TO_END) + "\n";
    }
    if (unchanged != 0)
        out += cursor_down(unchanged);
    // Lines of the old map below the new one: erased, and the cursor back up.
    if (drawn.size() > lines.size()) {
        for (std::size_t i = lines.size(); i < drawn.size(); ++i)
            out += "\r" + std::string(ERASE_TO_END) + "\n";
        out += cursor_up(drawn.size() - lines.size());
    }
    return out + "\r";
}

}  // namespace kestrun
