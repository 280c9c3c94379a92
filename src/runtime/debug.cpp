#include "runtime/debug.h"

#include "runtime/output.h"

namespace kestrun {

int DEBUG = 0;

void debug_print(std::string_view line) {
    // Diagnostics are best effort: a lost one must not stop the run.
    if (DEBUG != 0)
        (void)try_print_line(line);
}

}  // namespace kestrun
