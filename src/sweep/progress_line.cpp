#include "sweep/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "runtime/files.h"

namespace kestrun {

namespace {

// Back to the line's start, then erase to its end (ECMA-48 EL).
constexpr std::string_view ERASE_LINE = "\r\x1b[K";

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

void ProgressLine::draw_locked() {
    if (enabled_ && !cleared_ && text_)
        write_stderr(std::string(ERASE_LINE) + text_());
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
    if (enabled_ && !cleared_ && text_)
        write_stderr(ERASE_LINE);
    print();
    draw_locked();
}

void ProgressLine::clear() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (enabled_ && !cleared_ && text_)
            write_stderr(ERASE_LINE);
        cleared_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable())
        ticker_.join();
}

}  // namespace kestrun
