/*
 * Keeps one status line current on standard error, or passes its text to a drawing callback
 * instead. The ticker thread and the callers' methods meet in draw_locked, under one mutex that
 * guards the text, the drawn width and the cleared flag. The text function and the callback run
 * with that mutex held, so calling back into the same object from them would deadlock.
 */
#include "sweep/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "runtime/files.h"
#include "runtime/text.h"
#include "sweep/view_style.h"

namespace kestrun {

namespace {

void write_stderr(std::string_view text) {
    // Best effort: a lost progress line changes nothing of the result.
    (void)write_all(STDERR_FILENO, text);
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {
    if (enabled_)
        ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
}

ProgressLine::ProgressLine(std::function<void(const std::string&)> draw)
    : enabled_(true), draw_(std::move(draw)) {
    ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::tick(std::stop_token stop) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop.stop_requested()) {
        // A second, or less when clear() asks the thread to stop.
        (void)wake_.wait_for(hold, stop, std::chrono::seconds(1), [] { return false; });
        // Checked again because the wait also ends on a stop request, which must not cause one
        // more drawing.
        if (!stop.stop_requested())
            draw_locked();
    }
}

// Only carriage returns, blanks and backspaces, no escape sequences: any terminal,
// a dumb one too, redraws the line in place.
void ProgressLine::draw_locked() {
    if (!enabled_ || cleared_ || !text_)
        return;
    const std::string text = text_();
    // drawn_ stays 0 on this path, so erase_locked writes nothing.
    if (draw_) {
        draw_(text);
        return;
    }
    const std::size_t width = shown_width(text);
    // From 12 columns to 9, rest is 3: three blanks cover the old tail, three backspaces return
    // the cursor to the text's end.
    const std::size_t rest = drawn_ > width ? drawn_ - width : 0;
    write_stderr("\r" + text + std::string(rest, ' ') + std::string(rest, '\b'));
    drawn_ = width;
}

void ProgressLine::erase_locked() {
    if (drawn_ > 0)
        write_stderr("\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
}

void ProgressLine::show(std::function<std::string()> text) {
    std::lock_guard<std::mutex> hold(lock_);
    text_ = std::move(text);
    draw_locked();
}

void ProgressLine::redraw() {
    std::lock_guard<std::mutex> hold(lock_);
    draw_locked();
}

void ProgressLine::around(const std::function<void()>& print) {
    std::lock_guard<std::mutex> hold(lock_);
    erase_locked();
    // Still under the lock, so no tick can draw into the middle of this output.
    print();
    draw_locked();
}

void ProgressLine::clear() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        erase_locked();
        cleared_ = true;
    }
    // Outside the lock: the ticker must retake it to leave its wait, so joining while holding it
    // would hang.
    ticker_.request_stop();
    // Not joinable when disabled, or when the destructor follows an earlier clear().
    if (ticker_.joinable())
        ticker_.join();
}

std::string finding_cards_text(long long seconds) {
    return "looking for cards \u00b7 " + std::to_string(seconds) + " s";
}

std::string bmc_text(long long seconds) {
    return "bmc and switch \u00b7 " + std::to_string(seconds) + " s";
}

std::string cards_text(std::size_t done, std::size_t total, std::size_t not_healthy, long long seconds) {
    return "cards " + std::to_string(done) + "/" + std::to_string(total) + " \u00b7 " +
           std::to_string(not_healthy) + " not healthy \u00b7 " + std::to_string(seconds) + " s";
}

}  // namespace kestrun
