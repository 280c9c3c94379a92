// The ordered record every report and result is built in.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kestrun {

/// Ordered record: keys keep the order of first insertion, which is the order they
/// are printed and walked in. Declared only: a file that builds, reads or copies a
/// record includes <nlohmann/json.hpp> itself, so that the many files that merely pass
/// one along do not compile the whole library.
using Record = nlohmann::ordered_json;

}  // namespace kestrun
