#include "sweep/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "runtime/files.h"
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
        ticker_ = std::thread([this] { tick(); });
}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::tick() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!cleared_) {
        wake_.wait_for(hold, std::chrono::seconds(1));
        if (!cleared_)
            draw_locked();
    }
}

// Only carriage returns, blanks and backspaces, no escape sequences: any terminal,
// a dumb one too, redraws the line in place.
void ProgressLine::draw_locked() {
    if (!enabled_ || cleared_ || !text_)
        return;
    const std::string text = text_();
    const std::size_t width = shown_width(text);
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
    print();
    draw_locked();
}

void ProgressLine::clear() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        erase_locked();
        cleared_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable())
        ticker_.join();
}

}  // namespace kestrun
