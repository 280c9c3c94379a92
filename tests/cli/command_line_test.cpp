/*
 * Feeds word lists to parse_command_line and checks the ParsedCommandLine that comes back: an
 * outcome, a text to print, and args that hold the options of the chosen action as a variant.
 * Refused lines are judged by the opening of the usage text and by their error line, help by
 * fragments of its text, and accepted lines by the option values. The tests that read several
 * options assert the outcome run first, because std::get on a variant holding another alternative
 * throws and would hide the real cause.
 */
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace kestrun {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// The vector parameter lets a test pass a braced list of words. The first word is already an
// argument: no program name stands before it.
ParsedCommandLine parse(std::vector<std::string> words) {
    return parse_command_line(words);
}

// The start of an error line tells which level refused the words: "-t" after "inspect" is reported
// by "kestrun inspect", but the surplus word "extra" by plain "kestrun".
TEST(CommandLine, RefusedLines) {
    // Rows often pair with an accepted line in a later test. "--l" is unknown to sweep although
    // inspect reads it as its location, and the job counts 0 and 17 lie just outside the range 1
    // to 16.
    struct Case {
        std::vector<std::string> words;
        const char* reason;  // the error line after the usage
    } const refused[] = {
        // a prefix of an action option, before the action
        {{"--mo"}, "kestrun: error: unrecognized or ambiguous option: --mo"},
        // a tool option after the action word
        {{"inspect", "-t", "x"}, "kestrun inspect: error: unrecognized arguments: -t"},
        {{"-t"}, "kestrun: error: argument -t: expected one argument"},
        {{"--debug", "x", "inspect"}, "kestrun: error: argument --debug: invalid int value: 'x'"},
        {{"--debug", "1.5", "inspect"}, "kestrun: error: argument --debug: invalid int value: '1.5'"},
        {{"inspect", "--bmc", "yes"}, "kestrun inspect: error: argument --bmc: invalid int value: 'yes'"},
        {{"inspect", "--switch", ""}, "kestrun inspect: error: argument --switch: invalid int value: ''"},
        // ambiguous: --sn or --switch
        {{"inspect", "--s", "1"}, "kestrun inspect: error: unrecognized or ambiguous option: --s"},
        // the action word is never shortened
        {{"insp"},
         "kestrun: error: argument action: invalid choice: 'insp' (choose from 'inspect', 'repair', "
         "'sweep')"},
        {{"check"}, "kestrun: error: argument action: invalid choice: 'check'"},
        {{"repair"}, "kestrun repair: error: the following arguments are required: --code"},
        {{"repair", "--code"}, "kestrun repair: error: argument --code: expected one argument"},
        // an inspect option
        {{"repair", "--code", "1", "--bmc", "0"},
         "kestrun repair: error: unrecognized or ambiguous option: --bmc"},
        {{"inspect", "extra"}, "kestrun: error: unrecognized arguments: extra"},
        {{"--sn", "1", "inspect"}, "kestrun: error: unrecognized or ambiguous option: --sn"},
        {{"sweep", "--jobs", "0"},
         "kestrun sweep: error: argument --jobs: invalid choice: '0' (choose from 1 to 16)"},
        {{"sweep", "--jobs=17"},
         "kestrun sweep: error: argument --jobs: invalid choice: '17' (choose from 1 to 16)"},
        {{"sweep", "--jobs", "two"}, "kestrun sweep: error: argument --jobs: invalid int value: 'two'"},
        {{"sweep", "--format", "xml"},
         "kestrun sweep: error: argument --format: invalid choice: 'xml' (choose from 'table', 'json', "
         "'prometheus')"},
        {{"sweep", "--textfile"}, "kestrun sweep: error: argument --textfile: expected one argument"},
        // choices are never shortened
        {{"sweep", "--format", "tab"}, "kestrun sweep: error: argument --format: invalid choice: 'tab'"},
        {{"sweep", "--color", "yes"},
         "kestrun sweep: error: argument --color: invalid choice: 'yes' (choose from 'auto', 'always', "
         "'never')"},
        {{"sweep", "--l", "3_2"}, "kestrun sweep: error: unrecognized or ambiguous option: --l"},
        {{"sweep", "-t", "x"}, "kestrun sweep: error: unrecognized arguments: -t"},
    };
    for (const auto& c : refused) {
        // The rows carry no name, so the printed words identify the one that failed.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const auto parsed = parse(c.words);
        EXPECT_EQ(parsed.outcome, Outcome::usage_error);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(parsed.text.rfind("usage: kestrun", 0), 0u) << parsed.text;
        // The leading line feed ties the reason to the start of a line, while its end stays open.
        // That is why the rows for 'check' and 'tab' can leave out the list of choices.
        EXPECT_NE(parsed.text.find("\n" + std::string(c.reason)), std::string::npos) << parsed.text;
    }
}

TEST(CommandLine, HelpAndVersion) {
    // The version text brings its own line end.
    EXPECT_EQ(parse({"-v"}).text, "v1.8.1\n");
    EXPECT_EQ(parse({"--vers"}).outcome, Outcome::version);
    EXPECT_EQ(parse({"-h", "--bogus"}).outcome, Outcome::help);  // help wins as soon as it is read

    const auto tool = parse({"--help"});
    EXPECT_EQ(tool.outcome, Outcome::help);
    // Only fragments are compared, so the layout of the help can change without breaking this
    // loop.
    for (const char* text : {"kestrun", "actions", "Operation type", "Enter debug log path.", "task id"})
        EXPECT_NE(tool.text.find(text), std::string::npos) << text;

    // After an action word, -h gives the help of that action instead of the tool's.
    const auto inspect = parse({"inspect", "-h"});
    EXPECT_EQ(inspect.outcome, Outcome::help);
    for (const char* text :
         {"card sn", "inspect bmc", "card location", "card network inspect mode", "inspect switch"})
        EXPECT_NE(inspect.text.find(text), std::string::npos) << text;
    EXPECT_NE(parse({"repair", "--help"}).text.find("repair error code"), std::string::npos);
    // This looks at the tool's help again: the action names stand in one braced list, in this
    // order.
    EXPECT_NE(tool.text.find("{inspect,repair,sweep}"), std::string::npos) << tool.text;

    const auto sweep = parse({"sweep", "-h"});
    EXPECT_EQ(sweep.outcome, Outcome::help);
    // The whole usage line is pinned, line feed included, so a new or reordered sweep option has
    // to be entered here too.
    EXPECT_EQ(sweep.text.rfind(
                  "usage: kestrun sweep [-h] [--mode MODE] [--jobs JOBS] [--format {table,json,prometheus}] "
                  "[--textfile FILE] [--color {auto,always,never}]\n",
                  0),
              0u)
        << sweep.text;
}

TEST(CommandLine, SweepOptions) {
    const auto defaults = parse({"sweep"});
    ASSERT_EQ(defaults.outcome, Outcome::run);
    // A reference into the parsed line, which therefore has to stay a named variable for as long
    // as the options are read.
    const auto& d = std::get<SweepOptions>(defaults.args.action);
    EXPECT_EQ(d.jobs, 4);
    // No word accepted by --format is called automatic; this value shows that the option was left
    // out.
    EXPECT_EQ(d.format, SweepFormat::automatic);
    EXPECT_EQ(d.color, SweepColor::automatic);
    // Sweep leaves the mode unset, whereas inspect fills in "online".
    EXPECT_FALSE(d.mode.has_value());
    EXPECT_FALSE(d.textfile.has_value());

    const auto metrics = parse({"sweep", "--format", "prometheus", "--text=/run/k.prom"});
    ASSERT_EQ(metrics.outcome, Outcome::run);
    EXPECT_EQ(std::get<SweepOptions>(metrics.args.action).format, SweepFormat::prometheus);
    EXPECT_EQ(std::get<SweepOptions>(metrics.args.action).textfile, "/run/k.prom");

    // Prefixes, attached values, a later value winning.
    const auto parsed = parse({"-t", "s1", "sweep", "--j", "16", "--fo=json", "--mo", "vip", "--jobs=1",
                               "--format", "table", "--c=never"});
    ASSERT_EQ(parsed.outcome, Outcome::run);
    EXPECT_EQ(parsed.args.task, "s1");
    const auto& o = std::get<SweepOptions>(parsed.args.action);
    // "--j 16" came first and "--jobs=1" later: a prefix and the full name set the same option,
    // and the last one counts.
    EXPECT_EQ(o.jobs, 1);
    EXPECT_EQ(o.format, SweepFormat::table);
    EXPECT_EQ(o.color, SweepColor::never);
    // The parsed line is a temporary here, so the color is read within the same expression; a
    // reference kept for later would dangle.
    EXPECT_EQ(std::get<SweepOptions>(parse({"sweep", "--color", "always"}).args.action).color,
              SweepColor::always);
    // Given as "--mo" after the action word. The same prefix before an action is refused.
    EXPECT_EQ(o.mode, "vip");
}

TEST(CommandLine, InspectOptions) {
    const auto defaults = parse({"inspect"});
    ASSERT_EQ(defaults.outcome, Outcome::run);
    const auto& d = std::get<InspectOptions>(defaults.args.action);
    EXPECT_EQ(d.bmc, 1);
    // The member ends in an underscore because switch is a C++ keyword.
    EXPECT_EQ(d.switch_, 1);
    EXPECT_EQ(d.mode, "online");
    EXPECT_FALSE(d.location.has_value());

    // Prefixes, attached values, a later value winning, signs and blanks in integers.
    const auto parsed = parse({"--t", "a", "-tb", "--debug=-1", "inspect", "--b", "0", "--sw", " +2 ",
                               "--mo=vip", "--l", "3_2", "--sn", "S1", "--bmc=7"});
    ASSERT_EQ(parsed.outcome, Outcome::run);
    // "--t a" is overridden by "-tb", a short option with its value attached.
    EXPECT_EQ(parsed.args.task, "b");
    // The value is attached with an equals sign, so its minus sign is not taken for the start of
    // another option.
    EXPECT_EQ(parsed.args.debug, -1);
    const auto& o = std::get<InspectOptions>(parsed.args.action);
    EXPECT_EQ(o.bmc, 7);
    // The word was " +2 ": blanks around the number and a plus sign are accepted.
    EXPECT_EQ(o.switch_, 2);
    EXPECT_EQ(o.mode, "vip");
    // The parser keeps the location as text; splitting it into node and card is tested with
    // parse_location.
    EXPECT_EQ(o.location, "3_2");
    EXPECT_EQ(o.sn, "S1");
}

TEST(CommandLine, RepairAndNoAction) {
    const auto repair = parse({"-t", "x", "repair", "--co", "302000", "--l="});
    ASSERT_EQ(repair.outcome, Outcome::run);
    const auto& r = std::get<RepairOptions>(repair.args.action);
    EXPECT_EQ(r.code, "302000");
    // "--l=" passes an empty value, which is accepted, while an option with no value at all, such
    // as a final "--code", is a usage error.
    EXPECT_EQ(r.location, "");

    // A line without an action still parses as a run. It is the Operator that refuses it, with a
    // text of its own.
    const auto none = parse({"-t", "x"});
    EXPECT_EQ(none.outcome, Outcome::run);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.args.action));
}

}  // namespace
}  // namespace kestrun
