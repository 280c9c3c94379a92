// Standard output: the results callers parse, and the diagnostics when DEBUG is on.
// Lines of different threads never mix within a line.
#pragma once

#include <string_view>

namespace kestrun {

/// Writes one line (a line break is added) and flushes it. Throws Failure when standard
/// output cannot take it, so a lost result is never a success.
void print_line(std::string_view line);

/// The same for a line that may be lost: false when standard output could not take it.
bool try_print_line(std::string_view line);

}  // namespace kestrun
