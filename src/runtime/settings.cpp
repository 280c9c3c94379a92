#include "runtime/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"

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

// A password is typed or passed on as it stands; an empty one is no password, a control
// byte (a line break above all) would end or change what is sent, and bytes that are no
// UTF-8 text would reach the console and the database client as something else.
std::string checked_password(std::string_view name, const std::string& value) {
    if (value.empty())
        throw Failure(std::string(name) + " is empty");
    if (utf8_valid_prefix(value) != value.size())
        throw Failure(std::string(name) + " is not valid UTF-8");
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw Failure(std::string(name) + " holds a control character");
    return value;
}

// Whole seconds in plain decimal digits: no sign, no blank, no fraction, no exponent.
int checked_time_limit(std::string_view name, const std::string& value) {
    const bool digits =
        !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
    const int seconds = digits ? std::stoi(value) : -1;
    if (seconds < 0 || seconds > MAX_TIME_LIMIT_SECONDS)
        throw Failure(std::string(name) + " must be whole seconds from 0 to " +
                      std::to_string(MAX_TIME_LIMIT_SECONDS));
    return seconds;
}

/// One key of the settings file and its reader, which checks the value (a Failure
/// names the key) and takes it into the settings.
struct SettingKey {
    const char* name;
    void (*read)(Settings& into, std::string_view name, const std::string& value);
};

constexpr SettingKey SETTING_KEYS[] = {
    {"ping_host",
     [](Settings& into, std::string_view name, const std::string& value) {
         if (!is_host_name(value))
             throw Failure(std::string(name) + " must be a host name or address");
         into.ping_host = value;
     }},
    {"switch_password",
     [](Settings& into, std::string_view name, const std::string& value) {
         into.switch_password = checked_password(name, value);
     }},
    {"db_password", [](Settings& into, std::string_view name,
                       const std::string& value) { into.db_password = checked_password(name, value); }},
    {"command_timeout",
     [](Settings& into, std::string_view name, const std::string& value) {
         into.command_timeout = checked_time_limit(name, value);
     }},
    {"inspect_timeout",
     [](Settings& into, std::string_view name, const std::string& value) {
         into.inspect_timeout = checked_time_limit(name, value);
     }},
    {"sweep_timeout", [](Settings& into, std::string_view name,
                         const std::string& value) { into.sweep_timeout = checked_time_limit(name, value); }},
};

}  // namespace

Settings parse_settings(std::string_view text) {
    Settings result;
    for (const IniSection& section : parse_ini(text)) {
        if (section.name != "kestrun")
            throw Failure("unknown section [" + section.name + "]");
        for (const auto& [name, value] : section.options) {
            const SettingKey* key = nullptr;
            for (const SettingKey& row : SETTING_KEYS)
                if (name == row.name)
                    key = &row;
            if (key == nullptr)
                throw Failure("unknown setting " + name);
            key->read(result, key->name, value);
        }
    }
    return result;
}

Settings load_settings(const std::string& path) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.open()) {
        if (errno == ENOENT)
            return Settings{};
        throw Failure("cannot read settings file " + path + ": " + errno_text(errno));
    }
    // The file holds passwords and decides what the tool runs: only root may own and
    // change it.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw Failure("cannot read settings file " + path + ": " + errno_text(errno));
    // (Anything but a regular file is refused by the read below.)
    const Ownership ownership = S_ISREG(status.st_mode) ? ownership_of(status) : Ownership::trusted;
    if (ownership == Ownership::other_owner)
        throw Failure("refused settings file " + path + ": owned by another user (uid " +
                      std::to_string(status.st_uid) + ")");
    if (ownership == Ownership::others_write)
        throw Failure("refused settings file " + path + ": group or others may write it");
    const std::string text = read_regular_file(file, path, "settings file");
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0)
        debug_print("settings file " + path + " may be read by group or others; keep it mode 0600");
    try {
        return parse_settings(text);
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
