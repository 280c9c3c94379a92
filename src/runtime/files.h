#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

/// The system's text for an errno value.
std::string errno_text(int error);

/// The whole content of the file at `path`, read through a close-on-exec descriptor;
/// nothing when the file does not exist. Any other failure throws Failure
/// "cannot read <what> <path>: <reason>".
std::optional<std::string> read_file(const std::string& path, std::string_view what);

}  // namespace kestrun
