#include "runtime/json_writer.h"

#include "runtime/failure.h"

namespace kestrun {

// Placeholder until the writer lands.
std::string to_json(const Record& value, JsonText) { return value.dump(); }
std::string format_real(double value) { return std::to_string(value); }

}  // namespace kestrun
