#include "runtime/state_file.h"

#include "runtime/failure.h"

namespace kestrun {

// Placeholders until the state file lands.
IniDocument parse_ini(std::string_view) { return {}; }
std::string format_ini(const IniDocument&) { return {}; }
void set_config(const std::string&, const IniOptions&, const std::string&) {}
void make_directories(const std::string&) {}

}  // namespace kestrun
