// The diagnostic switch and its lines.
#pragma once

#include <string_view>

namespace kestrun {

/// Diagnostic switch: nonzero prints diagnostic lines on standard output. Written once
/// by the command line before any worker starts, only read afterwards.
extern int DEBUG;

/// Writes one diagnostic line to standard output (print_line's stream, so lines of
/// different threads never mix within a line) when DEBUG is nonzero.
void debug_print(std::string_view line);

}  // namespace kestrun
