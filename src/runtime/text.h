// The text helpers: code page 1252, UTF-8, number runs, trimming, splitting and joining.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// True when the text is not empty and holds decimal digits 0-9 only (no sign, no blank).
bool all_digits(std::string_view text);

/// Every maximal run of decimal digits and full stops, left to right.
std::vector<std::string> reg_get_numbers(std::string_view text);

/// True when the text is exactly twelve characters of 0-9 and A-F, optionally
/// followed by one final line feed.
bool reg_hex(std::string_view text);

/// Local time as "%Y-%m-%d %H:%M:%S".
std::string format_local_time(std::time_t when);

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

/// True when `part` occurs in `text`.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// `value` in hexadecimal, lower-case unless `upper`, padded with zeros to at least
/// `width` digits.
std::string to_hex(std::uint32_t value, std::size_t width, bool upper = false);

/// Joins texts with a separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace kestrun
