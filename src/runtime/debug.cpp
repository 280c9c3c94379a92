#include "runtime/debug.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrun {

int DEBUG = 0;

namespace {
std::mutex g_stdout_lock;
}

void print_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::lock_guard<std::mutex> hold(g_stdout_lock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void debug_print(std::string_view line) {
    if (DEBUG != 0)
        print_line(line);
}

}  // namespace kestrun
