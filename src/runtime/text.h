#pragma once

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
/// themselves (no binary rounding). Accepts a sign and an exponent. Throws Failure on a
/// text that is not a number or a result of more than 28 significant digits.
std::string decimal_cut(std::string_view number, int num = 2);

/// Converts between the size units B, K, M, G, T (steps of 1024), then rounds to `num`
/// places through decimal_cut. Any failure gives 0.0 (with a diagnostic when DEBUG).
double unit_converter(double value, std::string_view from_unit, std::string_view to_unit,
                      int num = 2);

/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// Removes white space (blanks, tabs, line breaks, \v, \f) at both ends.
std::string_view trim(std::string_view text);

/// Splits at every occurrence of `separator` (which must not be empty).
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

/// Splits at runs of white space, dropping empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

/// Joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace kestrun
