#pragma once

#include <string_view>

namespace kestrun {

/// Diagnostic switch: nonzero prints diagnostic lines on standard output. Written once
/// by the command line before any worker starts, only read afterwards.
extern int DEBUG;

/// Writes one diagnostic line (a line break is added) when DEBUG is nonzero.
/// Lines of different threads never mix within a line.
void debug_print(std::string_view line);

/// Writes one line to standard output unconditionally, under the same lock. Throws
/// Failure when standard output cannot take it, so a lost result is never a success.
void print_line(std::string_view line);

}  // namespace kestrun
