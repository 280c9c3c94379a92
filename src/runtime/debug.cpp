#include "runtime/debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/failure.h"

namespace kestrun {

int DEBUG = 0;

namespace {

std::mutex g_stdout_lock;

/// Writes the line and a line break in one piece; false when standard output failed.
bool write_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::lock_guard<std::mutex> hold(g_stdout_lock);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

void print_line(std::string_view line) {
    if (!write_line(line))
        throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void debug_print(std::string_view line) {
    // Diagnostics are best effort: a lost one must not stop the run.
    if (DEBUG != 0)
        (void)write_line(line);
}

}  // namespace kestrun
