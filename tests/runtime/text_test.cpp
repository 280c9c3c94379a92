#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/debug.h"
#include "runtime/failure.h"
#include "support/debug_on.h"

namespace kestrun {
namespace {

using Words = std::vector<std::string_view>;
using Texts = std::vector<std::string>;

using testing::DebugOn;

// ---- Code page 1252 -------------------------------------------------------------------

TEST(ToStr, AsciiStaysOtherwiseWholeInputIsCodePage1252) {
    struct Case {
        const char* name;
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
        EXPECT_EQ(_to_str(c.bytes), c.text);
    }
}

TEST(ToStr, FailsOnTheFiveUndefinedBytes) {
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        EXPECT_THROW(_to_str(std::string("ok ") + byte), Failure);
    }
}

TEST(ToBytes, AsciiStaysOtherwiseEncodedAsCodePage1252) {
    struct Case {
        const char* name;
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
        EXPECT_EQ(_to_bytes(c.text), c.bytes);
    }
}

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
        EXPECT_THROW(_to_bytes(c.text), Failure);
    }
}

TEST(ToBytes, ReversesToStrForEveryDefinedByte) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string bytes(1, static_cast<char>(byte));
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            continue;
        SCOPED_TRACE(byte);
        EXPECT_EQ(_to_bytes(_to_str(bytes)), bytes);
    }
}

// ---- Patterns -------------------------------------------------------------------------

TEST(RegGetNumbers, MaximalRunsOfDigitsAndFullStops) {
    struct Case {
        std::string_view text;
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

// ---- Decimal rounding -----------------------------------------------------------------

TEST(DecimalCut, RoundsTheDigitTextHalfToEven) {
    struct Case {
        std::string_view number;
        int num;
        std::string_view result;
    } const cases[] = {
        {"1234.56789", 2, "1234.57"},
        {"2000398", 2, "2000398.00"},
        {"0.125", 2, "0.12"},   // tie to the even digit 2
        {"0.135", 2, "0.14"},   // tie to the even digit 4
        {"0.1251", 2, "0.13"},  // above the tie
        {"1e-05", 2, "0.00"},
        {"1234.56789", 0, "1235"},
        {"2.5", 0, "2"},
        {"3.5", 0, "4"},
        {"-2.5", 0, "-2"},
        {"2.675", 2, "2.68"},
        {"9.995", 2, "10.00"},  // the carry runs through every digit
        {"99.995", 2, "100.00"},
        {"1E+3", 1, "1000.0"},
        {"12.5e-1", 1, "1.2"},
        {"+1.5", 2, "1.50"},
        {".5", 2, "0.50"},
        {"5.", 2, "5.00"},
        {"00012.5000", 1, "12.5"},
        {" 7.25\n", 1, "7.2"},         // white space around the number is dropped
        {"0.000001", 7, "0.0000010"},  // plain notation, never 1.0E-6
        {"0", 8, "0.00000000"},
        {"1e-999999999", 2, "0.00"},
        {"0e999999999", 2, "0.00"},
        {"3.14159", -1, "3"},  // places below zero count as none
        // A negative number keeps its sign when it rounds to zero, as an exact decimal does.
        {"-1e-05", 2, "-0.00"},
        {"-0", 2, "-0.00"},
        {"-0.4", 0, "-0"},
        // 28 significant digits is the most a result may have.
        {"1234567890123456789012345678", 0, "1234567890123456789012345678"},
        {"12345678901234567890123456.784", 2, "12345678901234567890123456.78"},
        {"0.00000000000000000000000000000001", 2, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " at " + std::to_string(c.num));
        EXPECT_EQ(decimal_cut(c.number, c.num), c.result);
    }
}

TEST(DecimalCut, DefaultsToTwoPlaces) {
    EXPECT_EQ(decimal_cut("1.005"), "1.00");
}

TEST(DecimalCut, FailsOnNonNumbersAndOverlongResults) {
    struct Case {
        const char* name;
        std::string_view number;
        int num;
    } const cases[] = {
        {"empty", "", 2},
        {"full stop alone", ".", 2},
        {"letters", "abc", 2},
        {"trailing text", "1.5 x", 2},
        {"two points", "1.2.3", 2},
        {"exponent without digits", "1e", 2},
        {"exponent without mantissa", "e5", 2},
        {"fractional exponent", "1e-3.5", 2},
        {"two signs", "--1", 2},
        {"hexadecimal", "0x10", 2},
        {"not a number", "nan", 2},
        {"infinity", "Infinity", 2},
        {"digit grouping", "1_000", 2},
        {"29 digits", "12345678901234567890123456789", 0},
        {"27 digits and two places", "123456789012345678901234567", 2},
        {"rounding carries to 29 digits", "9999999999999999999999999999.5", 0},
        {"large exponent", "1e26", 2},
        {"places beyond the context", "1", 1000027},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decimal_cut(c.number, c.num), Failure);
    }
}

// ---- Size units -----------------------------------------------------------------------

TEST(UnitConverter, ScalesBy1024PerRankAndRoundsTheDecimalText) {
    struct Case {
        double value;
        std::string_view from;
        std::string_view to;
        int num;
        double result;
    } const cases[] = {
        {0.5, "K", "B", 2, 512.0},           {0.25, "G", "M", 2, 256.0},
        {300.0, "M", "G", 2, 0.29},          {3.9, "K", "M", 2, 0.0},
        {2.675, "K", "K", 2, 2.68},  // 2.675 as a double is below 2.675; its text is not
        {1.0, "T", "B", 2, 1099511627776.0}, {1099511627776.0, "B", "T", 2, 1.0},
        {5.4, "G", "M", 0, 5530.0},          {1e-05, "B", "B", 2, 0.0},
        {1e20, "B", "B", 2, 1e20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + std::string(c.to) + " of " + std::to_string(c.value));
        EXPECT_EQ(unit_converter(c.value, c.from, c.to, c.num), c.result);
    }
}

TEST(UnitConverter, FailureGivesZero) {
    struct Case {
        const char* name;
        double value;
        std::string_view from;
        std::string_view to;
    } const cases[] = {
        {"unit outside the table", 4.0, "KB", "K"},
        {"lower-case unit", 4.0, "k", "B"},
        {"empty unit", 4.0, "K", ""},
        {"too many digits to round", 1e30, "B", "B"},
        {"overflow to infinity", 1e308, "T", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unit_converter(c.value, c.from, c.to), 0.0);
    }
}

TEST(UnitConverter, FailurePrintsItsTextWhenDebug) {
    ::testing::internal::CaptureStdout();
    unit_converter(1.0, "KB", "K");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    DebugOn debug;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(unit_converter(1.0, "KB", "K"), 0.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "unit_converter: unknown size unit 'KB'\n");
}

// ---- UTF-8 and byte strings -----------------------------------------------------------

TEST(Utf8, WellFormedOnly) {
    struct Case {
        const char* name;
        std::string_view bytes;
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

TEST(BytesRepr, EscapesLikeAByteStringLiteral) {
    struct Case {
        std::string_view bytes;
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

TEST(Split, AtEverySeparator) {
    struct Case {
        std::string_view text;
        std::string_view separator;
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
    EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

}  // namespace
}  // namespace kestrun
