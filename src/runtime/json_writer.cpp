#include "runtime/json_writer.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

// The UTF-8 branch of write_string spells this same character as three bytes, so the two must
// change together.
constexpr std::uint32_t kReplacement = 0xFFFD;

// Takes one UTF-16 unit, at most 0xFFFF; larger code points must be split by the caller first.
void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += to_hex(unit, 4);
}

void write_string(std::string& out, std::string_view text, JsonText mode) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const auto unit = static_cast<unsigned char>(c);
        if (unit >= 0x80) {
            const std::optional<Utf8Char> decoded = decode_utf8(text.substr(pos));
            const std::size_t start = pos;
            // A byte that is not part of a well-formed character stands as U+FFFD: texts
            // that echo outside input must still be printed.
            const std::uint32_t code = decoded ? decoded->cp : kReplacement;
            // A malformed byte is skipped alone and decoding resumes at the next one, so the bytes
            // 0xFF 0xFE give two replacement characters.
            pos += decoded ? decoded->length : 1;
            if (mode == JsonText::utf8) {
                if (decoded)
                    out.append(text.substr(start, pos - start));
                else
                    out += "\xef\xbf\xbd";
            } else if (code < 0x10000) {
                append_u_escape(out, code);
            } else {
                // Beyond 0xFFFF a character needs a surrogate pair, ten bits in each half: U+1F600
                // leaves 0xF600, which gives 0xD83D and 0xDE00.
                const std::uint32_t rest = code - 0x10000;
                append_u_escape(out, 0xD800 + (rest >> 10));
                append_u_escape(out, 0xDC00 + (rest & 0x3FFu));
            }
            continue;
        }
        ++pos;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (unit < 0x20)
                    append_u_escape(out, unit);
                else
                    out += c;
        }
    }
    out += '"';
}

void write_value(std::string& out, const Record& value, JsonText mode) {
    switch (value.type()) {
        case Record::value_t::null:
            out += "null";
            return;
        case Record::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Record::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        // Kept apart from the signed case because values above 9223372036854775807 do not fit
        // std::int64_t.
        case Record::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case Record::value_t::number_float:
            out += format_real(value.get<double>());
            return;
        case Record::value_t::string:
            write_string(out, value.get_ref<const std::string&>(), mode);
            return;
        case Record::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first)
                    out += ", ";
                first = false;
                write_value(out, item, mode);
            }
            out += ']';
            return;
        }
        case Record::value_t::object: {
            out += '{';
            bool first = true;
            // An explicit iterator, since a range-based loop would give the values without their
            // keys.
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += ", ";
                first = false;
                write_string(out, it.key(), mode);
                out += ": ";
                write_value(out, it.value(), mode);
            }
            out += '}';
            return;
        }
        // Every other case returns, so only these two reach the throw below.
        case Record::value_t::binary:
        case Record::value_t::discarded:
            break;
    }
    throw Failure(std::string("a ") + value.type_name() + " value cannot be written as JSON");
}

}  // namespace

// The text grows in a local string, so a Failure deep inside the value leaves the caller no
// half-written output.
std::string to_json(const Record& value, JsonText mode) {
    std::string out;
    write_value(out, value, mode);
    return out;
}

}  // namespace kestrun
