#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

#include "runtime/numbers.h"

namespace kestrun {

namespace {

/// Why a value was refused, after "argument --NAME: "; nothing when it was taken.
using Refusal = std::optional<std::string>;

/// One option of one parser, over the record `Into` it fills: drives the reading, the
/// usage line and the help screen. `read` takes the option's value (empty for an option
/// without one) into the record; help and version have none, since they answer at once.
template <class Into>
struct OptionSpec {
    const char* long_name;
    char short_name;      ///< 0 when there is none
    const char* metavar;  ///< nullptr for an option without a value
    const char* help;
    bool required;
    Refusal (*read)(Into& into, const std::string& value);
};

Refusal read_int(const std::string& value, long long& into) {
    const auto number = read_integer_clamped(value);
    if (!number)
        return "invalid int value: '" + value + "'";
    into = *number;
    return std::nullopt;
}

/// Takes the value as it came into the record's `Field`.
template <auto Field, class Into>
Refusal store_text(Into& into, const std::string& value) {
    into.*Field = value;
    return std::nullopt;
}

/// One of `choices` (never a prefix of one), as "invalid choice: 'x' (choose from 'a', 'b')".
template <class Value, std::size_t N>
Refusal read_choice(const std::string& value, const std::pair<const char*, Value> (&choices)[N],
                    Value& into) {
    std::string names;
    for (const auto& [name, choice] : choices) {
        if (value == name) {
            into = choice;
            return std::nullopt;
        }
        names += std::string(names.empty() ? "" : ", ") + "'" + name + "'";
    }
    return "invalid choice: '" + value + "' (choose from " + names + ")";
}

template <class Into>
constexpr OptionSpec<Into> HELP_OPTION = {
    "help", 'h', nullptr, "show this help message and exit", false, nullptr,
};

constexpr OptionSpec<CommandLine> TOOL_OPTIONS[] = {
    HELP_OPTION<CommandLine>,
    {"version", 'v', nullptr, "show program's version number and exit", false, nullptr},
    {"debug", 0, "DEBUG", "Enter debug log path.", false,
     [](CommandLine& into, const std::string& value) { return read_int(value, into.debug); }},
    {"task", 't', "TASK", "task id", false, store_text<&CommandLine::task>},
};

constexpr OptionSpec<InspectOptions> INSPECT_OPTIONS[] = {
    HELP_OPTION<InspectOptions>,
    {"sn", 0, "SN", "card sn", false, store_text<&InspectOptions::sn>},
    {"bmc", 0, "BMC", "inspect bmc", false,
     [](InspectOptions& into, const std::string& value) { return read_int(value, into.bmc); }},
    {"l", 0, "L", "card location", false, store_text<&InspectOptions::location>},
    {"mode", 0, "MODE", "card network inspect mode", false, store_text<&InspectOptions::mode>},
    {"switch", 0, "SWITCH", "inspect switch", false,
     [](InspectOptions& into, const std::string& value) { return read_int(value, into.switch_); }},
};

constexpr OptionSpec<RepairOptions> REPAIR_OPTIONS[] = {
    HELP_OPTION<RepairOptions>,
    {"sn", 0, "SN", "card sn", false, store_text<&RepairOptions::sn>},
    {"l", 0, "L", "card location", false, store_text<&RepairOptions::location>},
    {"code", 0, "CODE", "repair error code", true, store_text<&RepairOptions::code>},
};

constexpr std::pair<const char*, SweepFormat> SWEEP_FORMATS[] = {
    {"table", SweepFormat::table},
    {"json", SweepFormat::json},
    {"prometheus", SweepFormat::prometheus},
};

constexpr std::pair<const char*, SweepColor> SWEEP_COLORS[] = {
    {"auto", SweepColor::automatic},
    {"always", SweepColor::always},
    {"never", SweepColor::never},
};

constexpr OptionSpec<SweepOptions> SWEEP_OPTIONS[] = {
    HELP_OPTION<SweepOptions>,
    {"mode", 0, "MODE", "card network inspect mode", false, store_text<&SweepOptions::mode>},
    {"jobs", 0, "JOBS", "cards inspected at a time, 1 to 16 (default 4)", false,
     [](SweepOptions& into, const std::string& value) -> Refusal {
         long long jobs = 0;
         if (Refusal refused = read_int(value, jobs))
             return refused;
         if (jobs < MIN_SWEEP_JOBS || jobs > MAX_SWEEP_JOBS)
             return "invalid choice: '" + value + "' (choose from " + std::to_string(MIN_SWEEP_JOBS) +
                    " to " + std::to_string(MAX_SWEEP_JOBS) + ")";
         into.jobs = static_cast<int>(jobs);
         return std::nullopt;
     }},
    {"format", 0, "{table,json,prometheus}", "a table (the default on a terminal), JSON lines or metrics",
     false,
     [](SweepOptions& into, const std::string& value) {
         return read_choice(value, SWEEP_FORMATS, into.format);
     }},
    {"textfile", 0, "FILE", "also write the metrics to FILE, replaced whole", false,
     store_text<&SweepOptions::textfile>},
    {"color", 0, "{auto,always,never}", "colour the table (default auto: on a terminal)", false,
     [](SweepOptions& into, const std::string& value) {
         return read_choice(value, SWEEP_COLORS, into.color);
     }},
};

/// Reads an action's options by the option rows `Specs` (defined below, with the
/// reading of an action).
template <const auto& Specs>
ParsedCommandLine read_action_options(const std::vector<std::string>& words, size_t first,
                                      const std::string& action_prog, const std::string& tool_usage,
                                      CommandLine args);

/// One action word: its help line, and the reader of the options after it (words from
/// `first` on) into the command line read so far.
struct ActionSpec {
    const char* name;
    const char* help;
    ParsedCommandLine (*read)(const std::vector<std::string>& words, size_t first,
                              const std::string& action_prog, const std::string& tool_usage,
                              CommandLine args);
};

constexpr ActionSpec ACTIONS[] = {
    {"inspect", "inspect", read_action_options<INSPECT_OPTIONS>},
    {"repair", "repair", read_action_options<REPAIR_OPTIONS>},
    {"sweep", "sweep", read_action_options<SWEEP_OPTIONS>},
};

/// "{inspect,repair,sweep}"
std::string action_choices() {
    std::string out = "{";
    for (const ActionSpec& a : ACTIONS)
        out += std::string(out.size() > 1 ? "," : "") + a.name;
    return out + "}";
}

template <class Into, size_t N>
std::string usage_line(const char* prog, const OptionSpec<Into> (&options)[N], bool with_actions) {
    std::string line = std::string("usage: ") + prog;
    for (const OptionSpec<Into>& o : options) {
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

template <class Into, size_t N>
std::string help_screen(const char* prog, const OptionSpec<Into> (&options)[N], bool tool) {
    std::string out = usage_line(prog, options, tool) + "\n";
    if (tool)
        out += "kestrun\n\n";
    out += "options:\n";
    for (const OptionSpec<Into>& o : options) {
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

/// An option met on the command line, and its value.
template <class Into>
struct OptionHit {
    const OptionSpec<Into>* spec;
    std::string value;
};

template <class Into>
struct ScanResult {
    std::vector<OptionHit<Into>> hits;
    size_t stopped_at = 0;  ///< index of the first word that is not an option
    std::string error;      ///< non-empty: the reader refused the line
};

bool answers_at_once(std::string_view name) {
    return name == "help" || name == "version";
}

/// Runs getopt_long over `words` (words[0] standing for the program) with the options of
/// one parser. Returns the value of each option met, in order, and where reading stopped.
template <class Into, size_t N>
ScanResult<Into> scan(const std::string& prog, const std::vector<std::string>& words, size_t first,
                      const OptionSpec<Into> (&specs)[N]) {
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
    for (const OptionSpec<Into>& s : specs) {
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

    ScanResult<Into> result;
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
        const OptionSpec<Into>* spec = nullptr;
        if (c >= 256)
            spec = &specs[c - 256];
        for (const OptionSpec<Into>& s : specs)
            if (spec == nullptr && s.short_name == c)
                spec = &s;
        result.hits.push_back(OptionHit<Into>{spec, optarg ? optarg : ""});
        if (answers_at_once(spec->long_name))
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

ParsedCommandLine help_outcome(std::string text) {
    ParsedCommandLine parsed;
    parsed.outcome = ParsedCommandLine::Outcome::help;
    parsed.text = std::move(text);
    return parsed;
}

/// Takes the options met into `into`, each by its own reader, in the order they came; the
/// first refusal, as the error after the usage line. Help and version (always the last
/// option met) read nothing.
template <class Into>
std::optional<std::string> read_hits(const std::vector<OptionHit<Into>>& hits, Into& into) {
    for (const OptionHit<Into>& hit : hits)
        if (hit.spec->read != nullptr)
            if (Refusal refused = hit.spec->read(into, hit.value))
                return std::string("argument --") + hit.spec->long_name + ": " + *refused;
    return std::nullopt;
}

/// Reads the options after an action word into `Options`. Help answers at once; a
/// refused value, a required option that never came, or a word left over, is refused.
template <class Options, size_t N>
ParsedCommandLine read_action(const std::vector<std::string>& words, size_t first,
                              const std::string& action_prog, const std::string& tool_usage,
                              const OptionSpec<Options> (&specs)[N], CommandLine args) {
    const std::string usage = usage_line(action_prog.c_str(), specs, false);
    const ScanResult<Options> rest = scan(action_prog, words, first, specs);
    if (!rest.error.empty())
        return usage_error(usage, action_prog, rest.error);
    Options options;
    if (std::optional<std::string> error = read_hits(rest.hits, options))
        return usage_error(usage, action_prog, *error);
    if (!rest.hits.empty() && std::string_view(rest.hits.back().spec->long_name) == "help")
        return help_outcome(help_screen(action_prog.c_str(), specs, false));
    if (rest.stopped_at < words.size())
        return usage_error(tool_usage, "kestrun", "unrecognized arguments: " + words[rest.stopped_at]);
    for (const OptionSpec<Options>& spec : specs) {
        const bool given = std::any_of(rest.hits.begin(), rest.hits.end(),
                                       [&spec](const OptionHit<Options>& hit) { return hit.spec == &spec; });
        if (spec.required && !given)
            return usage_error(usage, action_prog,
                               std::string("the following arguments are required: --") + spec.long_name);
    }
    ParsedCommandLine parsed;
    parsed.args = std::move(args);
    parsed.args.action = std::move(options);
    return parsed;
}

template <const auto& Specs>
ParsedCommandLine read_action_options(const std::vector<std::string>& words, size_t first,
                                      const std::string& action_prog, const std::string& tool_usage,
                                      CommandLine args) {
    return read_action(words, first, action_prog, tool_usage, Specs, std::move(args));
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& words) {
    const std::string prog = "kestrun";
    const std::string tool_usage = usage_line(prog.c_str(), TOOL_OPTIONS, true);
    ParsedCommandLine parsed;

    const ScanResult<CommandLine> tool = scan(prog, words, 0, TOOL_OPTIONS);
    if (!tool.error.empty())
        return usage_error(tool_usage, prog, tool.error);
    if (std::optional<std::string> error = read_hits(tool.hits, parsed.args))
        return usage_error(tool_usage, prog, *error);
    if (!tool.hits.empty()) {
        const std::string_view last = tool.hits.back().spec->long_name;
        if (last == "help")
            return help_outcome(help_screen(prog.c_str(), TOOL_OPTIONS, true));
        if (last == "version") {
            parsed.outcome = ParsedCommandLine::Outcome::version;
            parsed.text = std::string(VERSION) + "\n";
            return parsed;
        }
    }
    if (tool.stopped_at >= words.size())
        return parsed;  // no action word

    const std::string& action = words[tool.stopped_at];
    const std::string action_prog = prog + " " + action;
    const size_t first = tool.stopped_at + 1;
    for (const ActionSpec& row : ACTIONS)
        if (action == row.name)
            return row.read(words, first, action_prog, tool_usage, std::move(parsed.args));
    std::string choices;
    for (const ActionSpec& a : ACTIONS)
        choices += std::string(choices.empty() ? "" : ", ") + "'" + a.name + "'";
    return usage_error(tool_usage, prog,
                       "argument action: invalid choice: '" + action + "' (choose from " + choices + ")");
}

}  // namespace kestrun
