/*
 * Writes whole lines to standard output under one mutex, reporting a failed write either as false
 * or as a Failure.
 */
#include "runtime/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/failure.h"

namespace kestrun {

namespace {

std::mutex g_stdout_lock;

}  // namespace

bool try_print_line(std::string_view line) {
    // The line and its break in one piece.
    std::string text(line);
    text += '\n';
    std::lock_guard<std::mutex> hold(g_stdout_lock);
    // The flush counts too, since buffered bytes may fail only there.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void print_line(std::string_view line) {
    if (!try_print_line(line))
        throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace kestrun
