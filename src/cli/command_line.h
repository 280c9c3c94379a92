// The command line: its options and actions, read into one request.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/version.h"
#include "sweep/sweep_options.h"

namespace kestrun {

struct InspectOptions {
    std::optional<std::string> sn;        ///< accepted and ignored
    long long bmc = 1;                    ///< nonzero: inspect the BMC
    std::optional<std::string> location;  ///< "N_C"
    std::string mode = "online";
    long long switch_ = 1;  ///< nonzero: inspect the switch
};

struct RepairOptions {
    std::optional<std::string> sn;  ///< accepted and ignored
    std::optional<std::string> location;
    std::string code;
};

/// What the command line asked for. No action at all is allowed here; the dispatcher
/// answers it with an error text.
struct CommandLine {
    long long debug = 0;
    std::string task;
    std::variant<std::monostate, InspectOptions, RepairOptions, SweepOptions> action;
};

/// The reader's verdict: run the request, or print a text and end.
struct ParsedCommandLine {
    enum class Outcome { run, help, version, usage_error };
    Outcome outcome = Outcome::run;
    CommandLine args;
    /// Help screen (help), version line (version) or usage and error (usage_error),
    /// each ending in a line break.
    std::string text;
};

/// Reads the words after the program name. Tool options stand before the action word,
/// the action's options after it; long options may be shortened to a unique prefix.
ParsedCommandLine parse_command_line(const std::vector<std::string>& words);

}  // namespace kestrun
