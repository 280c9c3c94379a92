/*
 * Covers the conversions between text and numbers: strict readers, decimal rounding, size units
 * and the output format for reals. The readers report bad text as an empty optional, decimal_cut
 * throws Failure, and unit_converter gives 0.0 and prints the reason only in debug mode. Rounding
 * is specified on decimal digits, not on the binary value, and the unit tests hold unit_converter
 * to the same rule. Results are compared exactly, with no tolerance, so a change in the last digit
 * fails.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/failure.h"
#include "support/debug_on.h"

namespace kestrun {
namespace {

using testing::DebugOn;

// ---- Readers --------------------------------------------------------------------------

// A value beyond 64 bits is no number for read_integer; read_integer_clamped (the
// command line's) keeps it as the bound of its sign.
TEST(ReadInteger, DecimalWithSignAndBlanksWithinItsRange) {
    // The two expected columns differ only for well-formed integers outside the 64-bit range.
    // Malformed text is empty in both, so clamping never rescues it. Range goes by value, not by
    // length: three leading zeros before LLONG_MAX still read as LLONG_MAX.
    struct Case {
        std::string_view text;
        std::optional<long long> value;
        std::optional<long long> clamped;
    } const cases[] = {
        {"42", 42, 42},
        {" -7\n", -7, -7},
        {"+3", 3, 3},
        {"007", 7, 7},
        {"9223372036854775807", LLONG_MAX, LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN, LLONG_MIN},
        {"0009223372036854775807", LLONG_MAX, LLONG_MAX},
        {"9223372036854775808", std::nullopt, LLONG_MAX},
        {"-9223372036854775809", std::nullopt, LLONG_MIN},
        {"99999999999999999999", std::nullopt, LLONG_MAX},
        {"18446744073709551616", std::nullopt, LLONG_MAX},  // beyond even unsigned 64 bits
        {"-99999999999999999999", std::nullopt, LLONG_MIN},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"12 connections", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(read_integer(c.text), c.value);
        EXPECT_EQ(read_integer_clamped(c.text), c.clamped);
    }
}

TEST(ReadReal, WholeTextOnly) {
    EXPECT_EQ(read_real(" 0.52\n"), 0.52);
    EXPECT_EQ(read_real("+1e3"), 1000.0);
    EXPECT_EQ(read_real("-2.5"), -2.5);
    // A valid start is not enough: "1.5 ms" is refused for what follows the number. One plus sign
    // is accepted, but not alone and not twice.
    for (std::string_view bad : {"", "+", "1.5 ms", "one", "++1"}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_EQ(read_real(bad), std::nullopt);
    }
}

// ---- Rounding and size units ---------------------------------------------------------

TEST(DecimalCut, RoundsTheDigitTextHalfToEven) {
    // Input and result are both text, so ties are judged on the digits as written. 2.675 at two
    // places is an exact tie; the last kept digit 7 is odd, so it goes up to 2.68. 12.5e-1 is
    // 1.25, a tie at one place whose kept digit 2 is even, so it stays 1.2.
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
    // With num left out this is a tie at the third place, and the kept 0 is even, so the result
    // does not go up.
    EXPECT_EQ(decimal_cut("1.005"), "1.00");
}

TEST(DecimalCut, FailsOnNonNumbersAndOverlongResults) {
    // The cases fall into two groups: text that is no plain decimal number, and results too long
    // to hold. The length counts the places asked for, so 27 digits with two places make 29, one
    // more than the 28 allowed. 1e26 fails the same way, having 27 digits before the point. The
    // carry case fits before rounding and only overflows after it.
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
    // Going up a rank divides by 1024 and going down multiplies, then the result is rounded to num
    // places. 300 M in G is 300 / 1024 = 0.29296875, hence 0.29; 5.4 G in M is 5529.6, hence 5530
    // at no places. 3.9 K in M is about 0.0038, so a valid conversion can also give 0.0.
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
    // The returned 0.0 looks the same as a genuine tiny result, so callers cannot detect failure
    // from it. 1e30 has 31 digits before the point, beyond the 28 that decimal_cut allows, and
    // 1e308 T in bytes exceeds the largest double.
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

    // Debug mode has to start after the first capture, which checks that the same failure is
    // silent without it.
    DebugOn debug;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(unit_converter(1.0, "KB", "K"), 0.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "unit_converter: unknown size unit 'KB'\n");
}

// ---- The shared real format ----------------------------------------------------------

TEST(FormatReal, PlainBetweenTenToTheMinusFourAndTenToTheSixteen) {
    // Whole values keep ".0" in plain form, so the text still shows a real, while the exponent
    // form adds none: 1e+16. Exponents carry a sign and at least two digits. Comparing text also
    // tells -0.0 from 0.0, which comparing doubles would not.
    struct Case {
        double value;
        const char* text;
    } const cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {45.0, "45.0"},
        {23.4, "23.4"},
        {0.045, "0.045"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},  // shortest text that reads back, not 0.3
        {100.0, "100.0"},                    // trailing zeros of the integer part
        {1e-4, "0.0001"},                    // lower boundary: still plain
        {9.999e-5, "9.999e-05"},             // just below it: exponent form
        {1e-5, "1e-05"},
        {1234567890123456.0, "1234567890123456.0"},
        {9999999999999998.0, "9999999999999998.0"},  // largest plain value
        {1e16, "1e+16"},                             // upper boundary: exponent form
        {-1e16, "-1e+16"},
        {1.5e20, "1.5e+20"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_real(c.value), c.text);
    }
}

TEST(FormatReal, ReadsBackToTheSameDouble) {
    // The values include repeating binary fractions, a large number in exponent form and 5e-310,
    // which is subnormal and so has fewer bits of precision.
    for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-4, 123456.789e10, 5e-310, 6.02214076e23}) {
        const std::string text = format_real(v);
        // The status of from_chars is not looked at: if it fails, back stays 0, which equals none
        // of the values above, so the comparison still reports it.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
}

}  // namespace
}  // namespace kestrun
