// The settings: one struct with named defaults, and its validating reader.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// Where the settings file lives on the BMC.
inline constexpr const char* SETTINGS_PATH = "/etc/kestrun/kestrun.conf";

/// The largest time limit a setting takes: one day, in seconds.
inline constexpr int MAX_TIME_LIMIT_SECONDS = 86400;

/// The tool's settings, read once at start-up. Passwords are never printed.
struct Settings {
    /// Public internet host the connectivity checks ping.
    std::string ping_host = "www.google.com";
    /// Typed in answer to the switch CLI's start-shell password request.
    std::string switch_password = "wemblonk";
    /// Password of the platform database's root user.
    std::string db_password = "kelp";
    /// Seconds one command (or one console read) may take; 0: no limit.
    int command_timeout = 30;
    /// Seconds a whole inspection may take; 0: no limit.
    int inspect_timeout = 120;
    /// Seconds a whole sweep may take; 0: no limit. The default fits a sweep into a
    /// ten-minute timer.
    int sweep_timeout = 600;
};

/// Reads settings from INI text: section [kestrun], keys ping_host, switch_password,
/// db_password, command_timeout, inspect_timeout and sweep_timeout, each optional. Throws Failure on
/// text that is not valid INI, an unknown section or key, a ping host that is not a plain
/// host name or address, a password that is empty or holds a control character, or a
/// time limit that is not whole seconds from 0 to MAX_TIME_LIMIT_SECONDS.
Settings parse_settings(std::string_view text);

/// Loads the settings file at `path`: no file gives the defaults. Throws Failure on a
/// file that cannot be read or parsed, is not a regular file of at most MAX_SMALL_FILE
/// bytes, is owned by another user than root (or the tool's own), or may be written by
/// group or others. A file that group or others may read gives a diagnostic line.
Settings load_settings(const std::string& path = SETTINGS_PATH);

/// The settings in force; defaults until `use_settings` is called before any work starts.
const Settings& settings();
void use_settings(Settings value);

}  // namespace kestrun
