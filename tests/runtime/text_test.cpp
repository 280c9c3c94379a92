/*
 * Pins down the text helpers byte by byte: conversion between code page 1252 and UTF-8, the
 * digit-run and hex patterns, UTF-8 validation, escaping for display, and trimming, splitting,
 * joining and hex output. Most tests walk a local table whose rows pair an input with its exact
 * result, with non-ASCII text spelled as hex escapes so that the source file's encoding plays no
 * part. A trace or message names the row, and the EXPECT macros carry on after a mismatch, so one
 * run can report several bad rows. The tests share no state and can run in any order.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/failure.h"

namespace kestrun {
namespace {

using Words = std::vector<std::string_view>;
using Texts = std::vector<std::string>;

// ---- Code page 1252 -------------------------------------------------------------------

TEST(ToStr, AsciiStaysOtherwiseWholeInputIsCodePage1252) {
    struct Case {
        const char* name;
        // A string_view made from a plain literal ends at the first NUL, so the row with \x00
        // passes its length, 2. Hex escapes take as many hex digits as follow: the blank in "\x80
        // 5" keeps the 5 out of the escape.
        std::string_view bytes;
        std::string_view text;
    } const cases[] = {
        {"empty", "", ""},
        {"ascii", "show vlan\r\n", "show vlan\r\n"},
        {"control bytes are ascii", std::string_view("\x00\x7f", 2), std::string_view("\x00\x7f", 2)},
        {"e acute", "caf\xE9", "caf\xC3\xA9"},
        {"euro sign at 0x80", "\x80 5", "\xE2\x82\xAC 5"},
        {"ellipsis at 0x85", "wait\x85", "wait\xE2\x80\xA6"},
        {"y diaeresis at 0x9F", "\x9F", "\xC5\xB8"},
        {"no-break space at 0xA0", "\xA0", "\xC2\xA0"},
        {"last byte 0xFF", "\xFF", "\xC3\xBF"},
        // The whole input is read as 1252, so UTF-8 bytes turn into two characters each.
        {"utf-8 input is not kept", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_str(c.bytes), c.text);
    }
}

TEST(ToStr, FailsOnTheFiveUndefinedBytes) {
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        // Where char is signed, 0x81 is -127; going through unsigned char makes the trace show
        // 129.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        // The valid "ok " in front shows that one undefined byte fails the whole input, and that
        // it is neither dropped nor replaced.
        EXPECT_THROW(to_str(std::string("ok ") + byte), Failure);
    }
}

TEST(ToBytes, AsciiStaysOtherwiseEncodedAsCodePage1252) {
    struct Case {
        const char* name;
        // UTF-8 going in, one byte per character coming out: E2 82 AC is U+20AC, the euro sign,
        // which 1252 keeps at 0x80. From U+00A0 to U+00FF the byte equals the code point, so C2 A0
        // becomes A0.
        std::string_view text;
        std::string_view bytes;
    } const cases[] = {
        {"empty", "", ""},
        {"ascii", "admin\n", "admin\n"},
        {"e acute", "caf\xC3\xA9", "caf\xE9"},
        {"euro sign", "\xE2\x82\xAC", "\x80"},
        {"left double quotation mark", "\xE2\x80\x9C", "\x93"},
        {"latin-1 range", "\xC2\xA0\xC3\xBF", "\xA0\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_bytes(c.text), c.bytes);
    }
}

// A character without a 1252 byte must raise Failure, not turn into a substitute such as a
// question mark. C2 81 is well-formed UTF-8 for U+0081 and still fails, because byte 0x81 is
// undefined. In the last row E9 announces a three-byte character that never follows.
TEST(ToBytes, FailsOnWhat1252CannotHold) {
    struct Case {
        const char* name;
        std::string_view text;
    } const cases[] = {
        {"CJK character", "a\xE4\xB8\xAD"},
        {"emoji", "\xF0\x9F\x98\x80"},
        {"C1 control U+0081 (a gap of 1252)", "\xC2\x81"},
        {"C1 control U+0080 (1252 puts the euro there)", "\xC2\x80"},
        {"not UTF-8 at all", "a\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(to_bytes(c.text), Failure);
    }
}

TEST(ToBytes, ReversesToStrForEveryDefinedByte) {
    // The counter is an int because a char could not reach 256, and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        // The count of 1 makes byte 0 a string of length one, where a C string would be empty.
        const std::string bytes(1, static_cast<char>(byte));
        // to_str throws on these five, which would end the test at 0x81 and leave the higher bytes
        // unchecked. The other 251 make the round trip, for example 0x80 to E2 82 AC and back.
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            continue;
        SCOPED_TRACE(byte);
        EXPECT_EQ(to_bytes(to_str(bytes)), bytes);
    }
}

// ---- Patterns -------------------------------------------------------------------------

TEST(RegGetNumbers, MaximalRunsOfDigitsAndFullStops) {
    struct Case {
        std::string_view text;
        // Runs come back as text and need not be numbers: "10.2.3", "2.." and "." all count, so a
        // caller that wants a value has to check the run before converting it.
        Texts runs;
    } const cases[] = {
        {"23%", {"23"}},
        {"10.2.3a", {"10.2.3"}},
        {"a1.5b-2..c", {"1.5", "2.."}},
        {"1      3001   101 ", {"1", "3001", "101"}},  // a VLAN mapping line
        {"-42", {"42"}},                               // a minus sign is never part of a run
        {"end.", {"."}},                               // a full stop alone is a run
        {"no digits here", {}},
        {"", {}},
        {"5.4G/7.6G", {"5.4", "7.6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reg_get_numbers(c.text), c.runs);
    }
}

// The pattern has to cover the whole text, so a longer string that merely contains twelve good
// digits fails. A caller that accepts a match must still expect the one line break at the end.
TEST(RegHex, TwelveUpperCaseHexDigitsAndAtMostOneLineBreak) {
    struct Case {
        std::string_view text;
        bool match;
    } const cases[] = {
        {"0123456789AB", true},
        {"FFFFFFFFFFFF", true},
        {"00E0ABCDEF12\n", true},
        {"00e0ABCDEF12", false},       // lower-case letter
        {"00:E0:AB:CD:EF:12", false},  // six pairs with colons
        {"00E0ABCDEF1", false},        // eleven
        {"00E0ABCDEF123", false},      // thirteen
        {"00E0ABCDEF12\n\n", false},   // two line breaks
        {"00E0ABCDEF12X", false},
        {"00E0ABCDEF12 ", false},
        {"\n00E0ABCDEF12", false},
        {"00E0ABCDEG12", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reg_hex(c.text), c.match);
    }
}

// ---- UTF-8 and byte strings -----------------------------------------------------------

TEST(Utf8, WellFormedOnly) {
    struct Case {
        const char* name;
        std::string_view bytes;
        // Number of leading bytes that form complete, well-formed characters; the input is valid
        // as a whole exactly when this equals its size. "ok" followed by two bytes of a three-byte
        // character gives 2, so a cut character is left out entirely. C0 AF would decode to 0x2F,
        // the slash, but is refused because it is longer than needed. F4 90 80 80 would be
        // 0x110000, one past the last code point.
        std::size_t valid_prefix;
    } const cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"two bytes", "\xC3\xA9", 2},
        {"three bytes", "\xE2\x82\xAC", 3},
        {"four bytes", "\xF0\x9F\x98\x80", 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4},
        {"lone continuation byte", "a\x80", 1},
        {"latin-1 byte", "caf\xE9", 3},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"surrogate", "x\xED\xA0\x80", 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut short", "ok\xE2\x82", 2},
        {"0xFF", "\xFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_valid_prefix(c.bytes), c.valid_prefix);
    }
}

TEST(BlankedOnTerminal, ControlAndFormatCharactersOnly) {
    struct Case {
        // Many rows sit on both sides of a range edge, such as 0x0605 and 0x0606 or 0x200A and
        // 0x200B, so a bound that is off by one fails here.
        char32_t cp;
        bool blanked;
        const char* what;
    } const cases[] = {
        {0x00, true, "C0"},
        {0x1B, true, "escape"},
        {0x20, false, "blank"},
        {0x7E, false, "tilde"},
        {0x7F, true, "DEL"},
        {0x9B, true, "C1 control sequence introducer"},
        {0xA0, false, "no-break space"},
        {0xAD, true, "soft hyphen"},
        {0xE9, false, "e acute"},
        {0x0600, true, "Arabic number sign, first of its range"},
        {0x0605, true, "last of that range"},
        {0x0606, false, "Arabic-Indic cube root"},
        {0x0890, true, "Arabic pound mark above"},
        {0x200A, false, "hair space: white space, not a format character"},
        {0x200B, true, "zero width space"},
        {0x200F, true, "right-to-left mark"},
        {0x2010, false, "hyphen"},
        {0x202A, true, "left-to-right embedding"},
        {0x202E, true, "right-to-left override"},
        {0x202F, false, "narrow no-break space"},
        {0x2065, false, "unassigned between the ranges"},
        {0x2066, true, "left-to-right isolate"},
        {0x2069, true, "pop directional isolate"},
        {0xFEFF, true, "byte order mark"},
        {0xFFFB, true, "interlinear annotation terminator"},
        {0xFFFC, false, "object replacement character"},
        {0x1343F, true, "Egyptian hieroglyph format control, new in Unicode 15"},
        {0x13440, false, "Egyptian hieroglyph mirror horizontally: a mark"},
        {0x1F600, false, "emoji"},
        {0xE0001, true, "language tag"},
        {0xE0020, true, "tag space"},
        {0xE007F, true, "cancel tag"},
        {0xE0080, false, "after the tags"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blanked_on_terminal(c.cp), c.blanked) << c.what;
}

TEST(BytesRepr, EscapesLikeAByteStringLiteral) {
    struct Case {
        std::string_view bytes;
        // The expected text is itself a C++ literal, so its backslashes are doubled: "\\xff"
        // stands for the four characters \xff, and one input backslash, shown as two, is written
        // as four.
        std::string_view shown;
    } const cases[] = {
        {"", "b''"},
        {"plain text", "b'plain text'"},
        {"tab\tline\ncr\r", "b'tab\\tline\\ncr\\r'"},
        {"\xFF\x80\x7F\x1B", "b'\\xff\\x80\\x7f\\x1b'"},
        {std::string_view("\x00", 1), "b'\\x00'"},
        {"back\\slash", "b'back\\\\slash'"},
        {"it's", "b\"it's\""},                // a ' alone switches to double quotes
        {"it's \"so\"", "b'it\\'s \"so\"'"},  // both: single quotes, ' escaped
        {"say \"hi\"", "b'say \"hi\"'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(bytes_repr(c.bytes), c.shown);
    }
}

// ---- Splitting and trimming -----------------------------------------------------------

TEST(Trim, RemovesWhiteSpaceAtBothEnds) {
    struct Case {
        const char* name;
        // The x between the escapes also ends them, since it is no hex digit; a letter from a to f
        // would be read as part of the number.
        std::string_view text;
        std::string_view trimmed;
    } const cases[] = {
        {"empty", "", ""},
        {"only blanks and line breaks", " \n\t \r\n", ""},
        {"ascii white space", "\t\v\f a b \r\n", "a b"},
        {"inner white space stays", "a \n b", "a \n b"},
        {"file separators", "\x1Cx\x1F", "x"},
        {"no-break space", "\xC2\xA0x\xC2\xA0", "x"},
        {"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x"},
        {"line separator and next line", "\xE2\x80\xA8x\xC2\x85", "x"},
        {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"a letter ending in 0xA0 stays", "x\xC4\xA0", "x\xC4\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.text), c.trimmed);
    }
}

// A text with n separators gives n + 1 pieces, empty ones included, so even the empty text yields
// one empty piece. The separator counts as a whole: ", " does not split at a comma alone.
TEST(Split, AtEverySeparator) {
    struct Case {
        std::string_view text;
        std::string_view separator;
        // The pieces are string_views and own no bytes, so whatever they are cut from has to
        // outlive them.
        Words pieces;
    } const cases[] = {
        {"3_2", "_", {"3", "2"}},
        {"3_2_1", "_", {"3", "2", "1"}},
        {"3", "_", {"3"}},
        {"", "_", {""}},
        {"_3_", "_", {"", "3", ""}},
        {"a, b, c", ", ", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text, c.separator), c.pieces);
    }
}

// Unlike split, a run of white space counts as one separator and the ends add no empty words, so a
// blank line gives an empty list. Code that takes the first word must check for that.
TEST(SplitWords, AtRunsOfWhiteSpace) {
    struct Case {
        std::string_view text;
        Words words;
    } const cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"one", {"one"}},
        {"  tcp   0  0 5.5.13.11:22 \n", {"tcp", "0", "0", "5.5.13.11:22"}},
        {"a\r\nb\tc\vd\fe", {"a", "b", "c", "d", "e"}},
        {"on\xC2\xA0off", {"on", "off"}},  // no-break space separates too
        {"caf\xC3\xA9 au lait", {"caf\xC3\xA9", "au", "lait"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_words(c.text), c.words);
    }
}

TEST(Join, PutsTheSeparatorBetweenParts) {
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    // An empty part keeps its separators, so splitting the result at ", " gives the same three
    // parts again. The empty list does not come back that way, since split turns "" into one empty
    // piece.
    EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

TEST(ToHex, PadsToTheWidth) {
    EXPECT_EQ(to_hex(0x9d, 2), "9d");
    EXPECT_EQ(to_hex(0x7, 2), "07");
    // The third argument asks for upper case; without it the digits are lower case. No prefix is
    // added either way.
    EXPECT_EQ(to_hex(0x20ac, 4, true), "20AC");
    EXPECT_EQ(to_hex(0x1f600, 4), "1f600");  // never cut below the value's own digits
}

}  // namespace
}  // namespace kestrun
