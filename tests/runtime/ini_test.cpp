/*
 * Pins the INI dialect that parse_ini reads and format_ini writes. Tables feed whole texts to the
 * parser and compare either the complete IniDocument or the exact failure text, so a broken rule
 * shows up under its own trace. The writer's test feeds its output back through the parser, which
 * ties the two together.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/ini.h"
#include "support/failure_text.h"

namespace kestrun {
namespace {

using testing::failure_text;

TEST(ParseIni, ReadsByTheStateFileRules) {
    struct Case {
        const char* name;
        const char* text;
        // Outer braces list the sections, inner ones their name and value pairs. In the case with
        // empty lines inside a value, "one" and "two" end up three line ends apart, because the
        // blank line and the line holding only a tab each count as an empty line.
        IniDocument expected;
    } const cases[] = {
        {"what the writer writes",
         "[process]\ntotal = 6\nstep = 2\n\n[chk_card]\ncode = 305001\n\n",
         {{"process", {{"total", "6"}, {"step", "2"}}}, {"chk_card", {{"code", "305001"}}}}},
        {"comments dropped, ':' accepted, blanks ignored",
         "# first\n  ; second\n[s]\n  a:1\nb   =   two words  \n\t# inside\nc=\n",
         {{"s", {{"a", "1"}, {"b", "two words"}, {"c", ""}}}}},
        {"the first '=' or ':' splits",
         "[s]\nx = a:b=c\ny: t = u\n",
         {{"s", {{"x", "a:b=c"}, {"y", "t = u"}}}}},
        {"option names lower-cased, section names keep their case",
         "[Mixed]\nNaMe = V\n[mixed]\n",
         {{"Mixed", {{"name", "V"}}}, {"mixed", {}}}},
        {"% and $ stand for themselves",
         "[s]\np = 100% of $HOME %(x)s ${y}\n",
         {{"s", {{"p", "100% of $HOME %(x)s ${y}"}}}}},
        {"deeper lines continue a value",
         "[s]\nm = one\n\ttwo\n   three\nn = 1\n",
         {{"s", {{"m", "one\ntwo\nthree"}, {"n", "1"}}}}},
        {"continuation is relative to the option's own indent",
         "[s]\n  a = 1\n  b = 2\n    more\n",
         {{"s", {{"a", "1"}, {"b", "2\nmore"}}}}},
        {"empty line inside a value kept, trailing ones dropped",
         "[s]\nm = one\n\n\t\n\ttwo\n\n\n[t]\nk = v\n\n",
         {{"s", {{"m", "one\n\n\ntwo"}}}, {"t", {{"k", "v"}}}}},
        {"a comment inside a value is dropped, the value goes on",
         "[s]\nm = one\n\t# note\n\ttwo\n",
         {{"s", {{"m", "one\ntwo"}}}}},
        {"an indented header after an option is a continuation",
         "[s]\nm = a\n  [t]\n",
         {{"s", {{"m", "a\n[t]"}}}}},
        {"the header name runs to the last ']'", "[a]b] tail\nk = v\n", {{"a]b", {{"k", "v"}}}}},
        {"without a closing ']' a line is an option", "[s]\n[a = b\n", {{"s", {{"[a", "b"}}}}},
        {"CR LF line ends", "[s]\r\nk = v\r\nm = a\r\n\tb\r\n", {{"s", {{"k", "v"}, {"m", "a\nb"}}}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ini(c.text), c.expected);
    }
}

TEST(ParseIni, RefusesWithTheLineNumber) {
    struct Case {
        const char* text;
        const char* failure;
    } const cases[] = {
        {"total = 6\n[process]\n", "line 1: text before the first section header"},
        {"\n# comment\nstep = 2\n", "line 3: text before the first section header"},
        {"[s]\nk = 1\n[s]\n", "line 3: section [s] occurs twice"},
        {"[s]\nk = 1\n[t]\nK : 2\nk = 3\n", "line 5: option k occurs twice in [t]"},
        {"[s]\nk = 1\nK : 2\n", "line 3: option k occurs twice in [s]"},
        {"[s]\njust words\n", "line 2: neither a section header nor an option"},
        {"[s]\n = value\n", "line 2: neither a section header nor an option"},
        {"[]\n", "line 1: text before the first section header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure_text([&] { parse_ini(c.text); }), c.failure);
    }
}

TEST(FormatIni, WritesContinuationsAndAnEmptyLineAfterEverySection) {
    // Each line end inside message is written as a line end and a tab, so its empty line becomes a
    // tab alone. The indent is what lets the parser take these lines as continuations.
    const IniDocument document{{"Repair", {{"message", "first\nsecond\n\nlast"}, {"e", ""}}}, {"empty", {}}};
    const std::string text = format_ini(document);
    EXPECT_EQ(text, "[Repair]\nmessage = first\n\tsecond\n\t\n\tlast\ne = \n\n[empty]\n\n");
    // Equality needs option names that are already lower-case, since parse_ini folds them.
    EXPECT_EQ(parse_ini(text), document);
}

}  // namespace
}  // namespace kestrun
