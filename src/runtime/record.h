#pragma once

#include <nlohmann/json.hpp>

namespace kestrun {

/// Ordered record: keys keep the order of first insertion, which is the order they
/// are printed and walked in.
using Record = nlohmann::ordered_json;

}  // namespace kestrun
