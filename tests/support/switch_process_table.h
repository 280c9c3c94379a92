#pragma once

#include <string>

namespace kestrun::testing {

/// The header line of the switch's "show process" table, as the console sends it.
inline const std::string PROCESS_TABLE_HEADER = "  PID NAME             STATE\r\n";

}  // namespace kestrun::testing
