#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

#include "runtime/numbers.h"

namespace kestrun {

namespace {

/// One option of one parser: drives both reading and the help screen.
struct OptionSpec {
    const char* long_name;
    char short_name;      ///< 0 when there is none
    const char* metavar;  ///< nullptr for an option without a value
    const char* help;
    bool required;
};

constexpr OptionSpec HELP_OPTION{"help", 'h', nullptr, "show this help message and exit", false};

constexpr OptionSpec TOOL_OPTIONS[] = {
    HELP_OPTION,
    {"version", 'v', nullptr, "show program's version number and exit", false},
    {"debug", 0, "DEBUG", "Enter debug log path.", false},
    {"task", 't', "TASK", "task id", false},
};

constexpr OptionSpec INSPECT_OPTIONS[] = {
    HELP_OPTION,
    {"sn", 0, "SN", "card sn", false},
    {"bmc", 0, "BMC", "inspect bmc", false},
    {"l", 0, "L", "card location", false},
    {"mode", 0, "MODE", "card network inspect mode", false},
    {"switch", 0, "SWITCH", "inspect switch", false},
};

constexpr OptionSpec REPAIR_OPTIONS[] = {
    HELP_OPTION,
    {"sn", 0, "SN", "card sn", false},
    {"l", 0, "L", "card location", false},
    {"code", 0, "CODE", "repair error code", true},
};

constexpr OptionSpec SWEEP_OPTIONS[] = {
    HELP_OPTION,
    {"mode", 0, "MODE", "card network inspect mode", false},
    {"jobs", 0, "JOBS", "cards inspected at a time, 1 to 16 (default 4)", false},
    {"format", 0, "{table,json}", "a table (the default on a terminal) or JSON lines", false},
    {"color", 0, "{auto,always,never}", "colour the table (default auto: on a terminal)", false},
};

struct ActionSpec {
    const char* name;
    const char* help;
};

constexpr ActionSpec ACTIONS[] = {{"inspect", "inspect"}, {"repair", "repair"}, {"sweep", "sweep"}};

/// "{inspect,repair,sweep}"
std::string action_choices() {
    std::string out = "{";
    for (const ActionSpec& a : ACTIONS)
        out += std::string(out.size() > 1 ? "," : "") + a.name;
    return out + "}";
}

template <size_t N>
std::string usage_line(const char* prog, const OptionSpec (&options)[N], bool with_actions) {
    std::string line = std::string("usage: ") + prog;
    for (const OptionSpec& o : options) {
        std::string flag = o.short_name ? std::string("-") + o.short_name : std::string("--") + o.long_name;
        if (o.metavar)
            flag += std::string(" ") + o.metavar;
        line += o.required ? " " + flag : " [" + flag + "]";
    }
    if (with_actions)
        line += " " + action_choices() + " ...";
    return line + "\n";
}

void add_help_row(std::string& out, const std::string& left, const char* help) {
    constexpr size_t column = 24;
    std::string row = "  " + left;
    if (row.size() + 2 > column)
        row += "\n" + std::string(column, ' ');
    else
        row += std::string(column - row.size(), ' ');
    out += row + help + "\n";
}

template <size_t N>
std::string help_screen(const char* prog, const OptionSpec (&options)[N], bool tool) {
    std::string out = usage_line(prog, options, tool) + "\n";
    if (tool)
        out += "kestrun\n\n";
    out += "options:\n";
    for (const OptionSpec& o : options) {
        std::string left;
        if (o.short_name) {
            left = std::string("-") + o.short_name;
            if (o.metavar)
                left += std::string(" ") + o.metavar;
            left += ", ";
        }
        left += std::string("--") + o.long_name;
        if (o.metavar)
            left += std::string(" ") + o.metavar;
        add_help_row(out, left, o.help);
    }
    if (tool) {
        out += "\nactions:\n";
        add_help_row(out, action_choices(), "Operation type");
        for (const ActionSpec& a : ACTIONS)
            add_help_row(out, std::string("  ") + a.name, a.help);
    }
    return out;
}

/// Runs getopt_long over `words` (words[0] standing for the program) with the options of
/// one parser. Returns the value of each option met, in order, and where reading stopped.
struct OptionHit {
    const OptionSpec* spec;
    std::string value;
};

struct ScanResult {
    std::vector<OptionHit> hits;
    size_t stopped_at = 0;  ///< index of the first word that is not an option
    std::string error;      ///< non-empty: the reader refused the line
};

template <size_t N>
ScanResult scan(const std::string& prog, const std::vector<std::string>& words, size_t first,
                const OptionSpec (&specs)[N]) {
    std::vector<std::string> storage;
    storage.push_back(prog);
    for (size_t i = first; i < words.size(); ++i)
        storage.push_back(words[i]);
    std::vector<char*> argv;
    for (std::string& w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // '+' stops at the first word that is not an option (the action word); ':' first
    // makes a missing value come back as ':' so the message is ours.
    std::string shorts = "+:";
    std::vector<option> longs;
    for (const OptionSpec& s : specs) {
        if (s.short_name) {
            shorts += s.short_name;
            if (s.metavar)
                shorts += ':';
        }
        // A distinct value per option lets the reader tell an ambiguous prefix (--s for
        // --sn and --switch) from a unique one.
        const int id = 256 + static_cast<int>(longs.size());
        longs.push_back(option{s.long_name, s.metavar ? required_argument : no_argument, nullptr, id});
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});

    ScanResult result;
    opterr = 0;
    optind = 0;  // full re-initialisation of glibc's reader
    const int argc = static_cast<int>(argv.size() - 1);
    for (;;) {
        int long_index = -1;
        int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &long_index);
        if (c == -1)
            break;
        const std::string word = argv[static_cast<size_t>(optind) - 1];
        if (c == '?' || c == ':') {
            if (c == ':')
                result.error = "argument " + word + ": expected one argument";
            else if (optopt != 0)
                result.error = std::string("unrecognized arguments: -") + static_cast<char>(optopt);
            else
                result.error = "unrecognized or ambiguous option: " + word;
            return result;
        }
        const OptionSpec* spec = nullptr;
        if (c >= 256)
            spec = &specs[c - 256];
        for (const OptionSpec& s : specs)
            if (spec == nullptr && s.short_name == c)
                spec = &s;
        result.hits.push_back(OptionHit{spec, optarg ? optarg : ""});
        // Help and version answer at once, whatever follows them.
        const std::string_view name = spec->long_name;
        if (name == "help" || name == "version")
            return result;
    }
    result.stopped_at = first + static_cast<size_t>(optind) - 1;
    return result;
}

ParsedCommandLine usage_error(const std::string& usage, const std::string& prog, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::usage_error;
    parsed.text = usage + prog + ": error: " + message + "\n";
    return parsed;
}

std::optional<std::string> read_int_option(const OptionHit& hit, long long& into) {
    auto value = read_integer_clamped(hit.value);
    if (!value)
        return std::string("argument --") + hit.spec->long_name + ": invalid int value: '" + hit.value + "'";
    into = *value;
    return std::nullopt;
}

ParsedCommandLine help_outcome(std::string text) {
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::help;
    parsed.text = std::move(text);
    return parsed;
}

/// Reads the options after an action word. `apply` takes each option met and returns an
/// error text when its value is refused. Help answers at once; a required option that
/// never came, or a word left over, is refused.
template <size_t N, class Apply>
ParsedCommandLine read_action(const std::vector<std::string>& words, size_t first,
                              const std::string& action_prog, const std::string& tool_usage,
                              const OptionSpec (&specs)[N], Apply apply) {
    const std::string usage = usage_line(action_prog.c_str(), specs, false);
    const ScanResult rest = scan(action_prog, words, first, specs);
    if (!rest.error.empty())
        return usage_error(usage, action_prog, rest.error);
    for (const OptionHit& hit : rest.hits) {
        if (std::string_view(hit.spec->long_name) == "help")
            return help_outcome(help_screen(action_prog.c_str(), specs, false));
        if (std::optional<std::string> error = apply(hit))
            return usage_error(usage, action_prog, *error);
    }
    if (rest.stopped_at < words.size())
        return usage_error(tool_usage, "kestrun", "unrecognized arguments: " + words[rest.stopped_at]);
    for (const OptionSpec& spec : specs) {
        const bool given = std::any_of(rest.hits.begin(), rest.hits.end(),
                                       [&spec](const OptionHit& hit) { return hit.spec == &spec; });
        if (spec.required && !given)
            return usage_error(usage, action_prog,
                               std::string("the following arguments are required: --") + spec.long_name);
    }
    return ParsedCommandLine{};
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& words) {
    const std::string prog = "kestrun";
    const std::string tool_usage = usage_line(prog.c_str(), TOOL_OPTIONS, true);
    ParsedCommandLine parsed;

    ScanResult tool = scan(prog, words, 0, TOOL_OPTIONS);
    if (!tool.error.empty())
        return usage_error(tool_usage, prog, tool.error);
    for (const OptionHit& hit : tool.hits) {
        std::string_view name = hit.spec->long_name;
        if (name == "help")
            return help_outcome(help_screen(prog.c_str(), TOOL_OPTIONS, true));
        if (name == "version") {
            parsed.outcome = ParsedCommandLine::Outcome::version;
            parsed.text = std::string(VERSION) + "\n";
            return parsed;
        }
        if (name == "debug") {
            if (auto error = read_int_option(hit, parsed.args.debug))
                return usage_error(tool_usage, prog, *error);
        } else if (name == "task") {
            parsed.args.task = hit.value;
        }
    }
    if (tool.stopped_at >= words.size())
        return parsed;  // no action word

    const std::string& action = words[tool.stopped_at];
    const std::string action_prog = prog + " " + action;
    const size_t first = tool.stopped_at + 1;
    if (action == "inspect") {
        InspectOptions options;
        ParsedCommandLine result =
            read_action(words, first, action_prog, tool_usage, INSPECT_OPTIONS,
                        [&options](const OptionHit& hit) -> std::optional<std::string> {
                            const std::string_view name = hit.spec->long_name;
                            if (name == "sn")
                                options.sn = hit.value;
                            else if (name == "bmc")
                                return read_int_option(hit, options.bmc);
                            else if (name == "l")
                                options.location = hit.value;
                            else if (name == "mode")
                                options.mode = hit.value;
                            else if (name == "switch")
                                return read_int_option(hit, options.switch_);
                            return std::nullopt;
                        });
        parsed.args.action = std::move(options);
        result.args = std::move(parsed.args);
        return result;
    }
    if (action == "repair") {
        RepairOptions options;
        ParsedCommandLine result =
            read_action(words, first, action_prog, tool_usage, REPAIR_OPTIONS,
                        [&options](const OptionHit& hit) -> std::optional<std::string> {
                            const std::string_view name = hit.spec->long_name;
                            if (name == "sn")
                                options.sn = hit.value;
                            else if (name == "l")
                                options.location = hit.value;
                            else if (name == "code")
                                options.code = hit.value;
                            return std::nullopt;
                        });
        parsed.args.action = std::move(options);
        result.args = std::move(parsed.args);
        return result;
    }
    if (action == "sweep") {
        SweepOptions options;
        ParsedCommandLine result = read_action(
            words, first, action_prog, tool_usage, SWEEP_OPTIONS,
            [&options](const OptionHit& hit) -> std::optional<std::string> {
                const std::string_view name = hit.spec->long_name;
                if (name == "mode") {
                    options.mode = hit.value;
                } else if (name == "jobs") {
                    long long jobs = 0;
                    if (auto error = read_int_option(hit, jobs))
                        return error;
                    if (jobs < MIN_SWEEP_JOBS || jobs > MAX_SWEEP_JOBS)
                        return "argument --jobs: invalid choice: '" + hit.value + "' (choose from " +
                               std::to_string(MIN_SWEEP_JOBS) + " to " + std::to_string(MAX_SWEEP_JOBS) + ")";
                    options.jobs = static_cast<int>(jobs);
                } else if (name == "format") {
                    if (hit.value == "table")
                        options.format = SweepFormat::table;
                    else if (hit.value == "json")
                        options.format = SweepFormat::json;
                    else
                        return "argument --format: invalid choice: '" + hit.value +
                               "' (choose from 'table', 'json')";
                } else if (name == "color") {
                    if (hit.value == "auto")
                        options.color = SweepColor::automatic;
                    else if (hit.value == "always")
                        options.color = SweepColor::always;
                    else if (hit.value == "never")
                        options.color = SweepColor::never;
                    else
                        return "argument --color: invalid choice: '" + hit.value +
                               "' (choose from 'auto', 'always', 'never')";
                }
                return std::nullopt;
            });
        parsed.args.action = std::move(options);
        result.args = std::move(parsed.args);
        return result;
    }
    std::string choices;
    for (const ActionSpec& a : ACTIONS)
        choices += std::string(choices.empty() ? "" : ", ") + "'" + a.name + "'";
    return usage_error(tool_usage, prog,
                       "argument action: invalid choice: '" + action + "' (choose from " + choices + ")");
}

}  // namespace kestrun
