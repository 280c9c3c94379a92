// The JSON writer of records: key order kept, numbers in the report's format.
#pragma once

#include <string>

#include "runtime/record.h"

namespace kestrun {

/// How characters outside ASCII are written.
enum class JsonText {
    utf8,   ///< as they are (standard output)
    ascii,  ///< as \uXXXX escapes of their UTF-16 code units, lower-case hex (state file)
};

/// Compact one-line JSON: keys in record order, ", " between members, ": " after keys,
/// reals in the shared number format. Each byte of a text that is not part of a
/// well-formed UTF-8 character is written as U+FFFD.
std::string to_json(const Record& value, JsonText mode = JsonText::utf8);

}  // namespace kestrun
