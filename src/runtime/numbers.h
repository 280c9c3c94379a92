// The number helpers: reading peers' figures, rounding half to even and the report's real format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

/// A decimal integer with blanks around it and a sign allowed; nothing for any other text
/// and for a value beyond the range of long long, which no peer's figure can hold.
std::optional<long long> read_integer(std::string_view text);

/// As read_integer, but a value beyond the range of long long is clamped, so it keeps its
/// sign and size order: for the command line, where an integer of any size is one.
std::optional<long long> read_integer_clamped(std::string_view text);

/// A real number with blanks around it and a leading "+" allowed; nothing otherwise.
std::optional<double> read_real(std::string_view text);

/// Rounds a decimal number given as text to `num` places, half to even, on the digits
/// themselves (no binary rounding). Accepts white space around the number, a sign and an
/// exponent (1e-05, 1E+3). Gives plain notation with exactly `num` places and no point
/// when `num` is 0 or below; a negative number keeps its sign when it rounds to zero
/// ("-0.00"), as an exact decimal type does. Throws Failure on a text that is not a
/// finite number (NaN, Infinity and digit grouping with "_" included) or a result of more
/// than 28 significant digits.
std::string decimal_cut(std::string_view number, int num = 2);

/// Rounds `value` to `places` decimals, half to even on its shortest decimal text (so
/// 2.675 gives 2.68 at two places). Throws Failure when it cannot be rounded.
double round_half_even(double value, int places);

/// Converts between the size units B, K, M, G, T (steps of 1024), then rounds the
/// shortest decimal text of the result to `num` places through decimal_cut. Any failure
/// (another unit, a result too long to round, an infinite result) gives 0.0, after the
/// diagnostic "unit_converter: <text>" when DEBUG.
double unit_converter(double value, std::string_view from_unit, std::string_view to_unit, int num = 2);

/// Shortest text that reads back to the same double: plain with at least one
/// fractional digit for 1e-4 <= |v| < 1e16 and for zero, exponent form otherwise
/// (1e-05, 1e+16, 1.5e+20). Non-finite values give "NaN", "Infinity", "-Infinity".
/// The one format for reals in the JSON output and in rounding.
std::string format_real(double value);

}  // namespace kestrun
