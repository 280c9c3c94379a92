/*
 * Converts between code page 1252 and UTF-8, picks numbers and hex out of text, escapes bytes for
 * display, and trims, splits and joins strings. decode_utf8 is the one decoder: to_bytes and
 * utf8_valid_prefix both advance by the length it returns, but at a malformed sequence the first
 * throws and the second stops. Trimming and word splitting share white-space probes that return a
 * byte length, so a multi-byte blank is removed whole. The views that trim, split and split_words
 * return point into the caller's text, which must outlive them.
 */
#include "runtime/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <utility>

#include "runtime/failure.h"

namespace kestrun {

namespace {

// Empty input counts as ASCII, so both converters return an empty string at once.
bool is_ascii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- Code page 1252 -------------------------------------------------------------------

// Code points of the bytes 0x80 to 0x9F; 0 marks the five bytes 1252 leaves undefined.
// Every other byte above 0x7F stands for the code point of the same value.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// Six bits go into each continuation byte and the rest into the lead: U+20AC becomes E2 82 AC. The
// code point is not checked, so a caller must not pass a surrogate or a value past U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- White space ----------------------------------------------------------------------

bool is_ascii_space(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

// The Unicode white space outside ASCII, as UTF-8 byte sequences.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Byte length of the white-space character that `text` starts with, 0 when none.
std::size_t space_at_start(std::string_view text) {
    if (text.empty())
        return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.front())))
        return 1;
    // No sequence in the table is a prefix of another, so their order does not matter.
    for (std::string_view wide : kWideSpaces)
        if (text.starts_with(wide))
            return wide.size();
    return 0;
}

// Byte length of the white-space character that `text` ends with, 0 when none.
// Matching whole sequences is safe: a UTF-8 lead byte never looks like a continuation.
std::size_t space_at_end(std::string_view text) {
    if (text.empty())
        return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.back())))
        return 1;
    for (std::string_view wide : kWideSpaces)
        if (text.ends_with(wide))
            return wide.size();
    return 0;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return Utf8Char{lead, 1};
    // The lead byte fixes the length and gives the top bits. 0x80 to 0xC1 and 0xF5 upwards start
    // no well-formed sequence and end in the last branch.
    std::size_t length = 0;
    char32_t cp = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return std::nullopt;
    }
    // This must come before the loop, which reads up to `length` bytes without a check of its own.
    if (bytes.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = at(i);
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return std::nullopt;
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    return Utf8Char{cp, length};
}

// ---- Public operations ----------------------------------------------------------------

std::string to_str(std::string_view bytes) {
    if (is_ascii(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess: a character such as U+20AC takes three bytes, and the string then grows
    // by itself.
    out.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char32_t cp = byte;
        // Only this range needs the table. Byte 0x99 has index 25 and gives U+2122, while 0xE9
        // stays U+00E9.
        if (byte >= 0x80 && byte <= 0x9F) {
            cp = kCp1252High[byte - 0x80];
            if (cp == 0)
                throw Failure("cannot decode byte 0x" + to_hex(byte, 2) + " at position " +
                              std::to_string(i) + ": undefined in code page 1252");
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string to_bytes(std::string_view text) {
    if (is_ascii(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decode_utf8(text.substr(i));
        if (!decoded)
            throw Failure("cannot encode text: not valid UTF-8 at byte " + std::to_string(i));
        const char32_t cp = decoded->cp;
        // U+0080 to U+009F are left out on purpose: they go to the table search, are not found
        // there and throw, so no character turns into a byte that to_str would read as another
        // one.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
        } else {
            // The zeros that mark undefined bytes cannot match here, as code point 0 was already
            // handled as ASCII.
            const auto* found = std::find(kCp1252High.begin(), kCp1252High.end(), cp);
            if (found == kCp1252High.end())
                throw Failure("cannot encode character U+" + to_hex(cp, 4, true) + " at byte " +
                              std::to_string(i) + ": not in code page 1252");
            out += static_cast<char>(0x80 + (found - kCp1252High.begin()));
        }
        i += decoded->length;
    }
    return out;
}

bool all_digits(std::string_view text) {
    // The test for empty text is needed because all_of is true of an empty range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> reg_get_numbers(std::string_view text) {
    std::vector<std::string> runs;
    // A full stop needs no digit beside it: "v1.8.1, 3." gives "1.8.1" and "3.", and a lone "." is
    // a run too. Callers must not take a run for a valid number.
    auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::size_t i = 0;
    while (i < text.size()) {
        if (!in_run(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && in_run(text[i]))
            ++i;
        runs.emplace_back(text.substr(start, i - start));
    }
    return runs;
}

bool reg_hex(std::string_view text) {
    // The length is settled first, so the range of twelve below stays inside the text and a final
    // line feed is not tested as a digit.
    if (text.size() != 12 && !(text.size() == 13 && text[12] == '\n'))
        return false;
    return std::all_of(text.begin(), text.begin() + 12,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::string format_local_time(std::time_t when) {
    std::tm local{};
    // localtime_r gives null when the year does not fit its result.
    if (::localtime_r(&when, &local) == nullptr)
        throw Failure("cannot convert a time to local time");
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

namespace {

/// Unicode 15.0's format characters (category Cf), as ranges of code points.
constexpr std::pair<char32_t, char32_t> kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool blanked_on_terminal(char32_t cp) {
    // The control characters, including tab and line feed, then DEL and the range 0x80 to 0x9F.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return true;
    return std::any_of(std::begin(kFormatCharacters), std::end(kFormatCharacters),
                       [cp](const auto& range) { return cp >= range.first && cp <= range.second; });
}

// Counts code points, not columns: a double-width or a combining character adds one like any
// other. On malformed input stray continuation bytes add nothing.
std::size_t shown_width(std::string_view text) {
    // Every byte but UTF-8's continuation bytes (10xxxxxx) starts a character.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t utf8_valid_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A character cut short at the end is left out whole: "ab" followed by E2 82 gives 2, so a
        // caller can keep the tail until more bytes arrive.
        const auto decoded = decode_utf8(bytes.substr(i));
        if (!decoded)
            break;
        i += decoded->length;
    }
    return i;
}

std::string bytes_repr(std::string_view bytes) {
    const bool single = !contains(bytes, "'");
    // Double quotes are used only when they save escaping: it's gives b"it's", while bytes holding
    // both kinds get single quotes and a backslash before each inner one.
    const char quote = single || contains(bytes, "\"") ? '\'' : '"';
    std::string out = "b";
    out += quote;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal \n in the bytes reads differently
        // from a line feed.
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x" + to_hex(byte, 2);
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

std::string_view trim(std::string_view text) {
    // Text that is all white space is used up by this loop, and the next one then ends at once, as
    // the probe returns 0 for empty text.
    while (const std::size_t n = space_at_start(text))
        text.remove_prefix(n);
    while (const std::size_t n = space_at_end(text))
        text.remove_suffix(n);
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        // An empty separator is found at 0 and would remove nothing, so without this test the loop
        // would never end; the whole text is returned instead.
        if (at == std::string_view::npos || separator.empty()) {
            pieces.push_back(text);
            return pieces;
        }
        // Empty pieces are kept: "a,,b" gives "a", "" and "b", a trailing separator gives a last
        // empty piece, and empty text gives one empty piece.
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t n = space_at_start(text.substr(i))) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        // Moving on by single bytes is enough: the wide blanks all start with a lead byte, so none
        // can match in the middle of a character.
        while (i < text.size() && space_at_start(text.substr(i)) == 0)
            ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first, so empty parts still show as adjacent
        // separators.
        if (i != 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string to_hex(std::uint32_t value, std::size_t width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // Digits come out lowest first and go in at the front. The body runs at least once, so 0 with
    // width 0 gives "0"; 0x2F with width 4 gives "002F". A value wider than `width` is not cut.
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0 || out.size() < width);
    return out;
}

}  // namespace kestrun
