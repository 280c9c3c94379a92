#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

/// Bytes to text for the switch console: ASCII as is; otherwise the whole input is read
/// as Windows code page 1252 and returned as UTF-8. Throws Failure on the five bytes
/// 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::string _to_str(std::string_view bytes);

/// Text (UTF-8) to bytes for the switch console: ASCII as is; otherwise encoded as code
/// page 1252 as a whole. Throws Failure on a character 1252 cannot represent or on
/// input that is not valid UTF-8.
std::string _to_bytes(std::string_view text);

/// Every maximal run of decimal digits and full stops, left to right.
std::vector<std::string> reg_get_numbers(std::string_view text);

/// True when the text is exactly twelve characters of 0-9 and A-F, optionally
/// followed by one final line feed.
bool reg_hex(std::string_view text);

/// Rounds a decimal number given as text to `num` places, half to even, on the digits
/// themselves (no binary rounding). Accepts white space around the number, a sign and an
/// exponent (1e-05, 1E+3). Gives plain notation with exactly `num` places and no point
/// when `num` is 0 or below; a negative number keeps its sign when it rounds to zero
/// ("-0.00"), as an exact decimal type does. Throws Failure on a text that is not a
/// finite number (NaN, Infinity and digit grouping with "_" included) or a result of more
/// than 28 significant digits.
std::string decimal_cut(std::string_view number, int num = 2);

/// A decimal integer with blanks around it and a sign allowed; nothing for any other text.
/// A value beyond the range of long long is clamped, so it keeps its sign and size order.
std::optional<long long> read_integer(std::string_view text);

/// A real number with blanks around it and a leading "+" allowed; nothing otherwise.
std::optional<double> read_real(std::string_view text);

/// Rounds `value` to `places` decimals, half to even on its shortest decimal text (so
/// 2.675 gives 2.68 at two places). Throws Failure when it cannot be rounded.
double round_half_even(double value, int places);

/// Local time as "%Y-%m-%d %H:%M:%S".
std::string format_local_time(std::time_t when);

/// Converts between the size units B, K, M, G, T (steps of 1024), then rounds the
/// shortest decimal text of the result to `num` places through decimal_cut. Any failure
/// (another unit, a result too long to round, an infinite result) gives 0.0, after the
/// diagnostic "unit_converter: <text>" when DEBUG.
double unit_converter(double value, std::string_view from_unit, std::string_view to_unit, int num = 2);

/// One character decoded from UTF-8.
struct Utf8Char {
    char32_t cp;         ///< its code point
    std::size_t length;  ///< bytes it took
};

/// Decodes the well-formed UTF-8 sequence at the start of `bytes`; nothing when it is
/// malformed (overlong, a surrogate, above U+10FFFF) or cut short, or `bytes` is empty.
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

/// Length of the longest well-formed UTF-8 prefix: where decoding would stop.
std::size_t utf8_valid_prefix(std::string_view bytes);

/// Bytes shown as an escaped byte string, the way the four-line diagnostic of exec_cmd
/// writes standard error: b'...' with \t, \n, \r, \\ and \xNN (lower-case hex) for
/// everything outside printable ASCII; double quotes when the bytes hold ' but no ".
std::string bytes_repr(std::string_view bytes);

/// Removes white space at both ends: blanks, tabs, line breaks, \v, \f, the separators
/// 0x1C to 0x1F, and the Unicode white space characters written in UTF-8 (U+0085,
/// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim(std::string_view text);

/// Splits at every occurrence of `separator` (which must not be empty).
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

/// Splits at runs of white space (the characters `trim` removes), dropping empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

/// Joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace kestrun
