// The tool's version.
#pragma once

namespace kestrun {

/// The tool's version as `kestrun -v` prints it (and the sweep's metrics carry it); the
/// same number as project() in CMakeLists.txt.
inline constexpr const char* VERSION = "v1.8.1";

}  // namespace kestrun
