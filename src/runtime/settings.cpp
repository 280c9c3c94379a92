#include "runtime/settings.h"

#include <optional>
#include <utility>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/state_file.h"

namespace kestrun {

namespace {

Settings g_settings;

// The ping host is written into a shell command line, so it must be a plain host name
// or address: nothing the shell would read as syntax.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.front() == '-')
        return false;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == ':' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

}  // namespace

Settings parse_settings(std::string_view text) {
    Settings result;
    for (const IniSection& section : parse_ini(text)) {
        if (section.name != "kestrun")
            throw Failure("unknown section [" + section.name + "]");
        for (const auto& [name, value] : section.options) {
            if (name == "ping_host") {
                if (!is_host_name(value))
                    throw Failure("ping_host must be a host name or address");
                result.ping_host = value;
            } else if (name == "switch_password") {
                result.switch_password = value;
            } else if (name == "db_password") {
                result.db_password = value;
            } else {
                throw Failure("unknown setting " + name);
            }
        }
    }
    return result;
}

Settings load_settings(const std::string& path) {
    const std::optional<std::string> text = read_file(path, "settings file");
    if (!text)
        return Settings{};
    try {
        return parse_settings(*text);
    } catch (const Failure& e) {
        throw Failure("bad settings file " + path + ": " + e.what());
    }
}

const Settings& settings() {
    return g_settings;
}

void use_settings(Settings value) {
    g_settings = std::move(value);
}

}  // namespace kestrun
