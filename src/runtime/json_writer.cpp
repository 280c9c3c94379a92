#include "runtime/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::uint32_t kReplacement = 0xFFFD;

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 0xFu];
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
            pos += decoded ? decoded->length : 1;
            if (mode == JsonText::utf8) {
                if (decoded)
                    out.append(text.substr(start, pos - start));
                else
                    out += "\xef\xbf\xbd";
            } else if (code < 0x10000) {
                append_u_escape(out, code);
            } else {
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
        case Record::value_t::binary:
        case Record::value_t::discarded:
            break;
    }
    throw Failure(std::string("a ") + value.type_name() + " value cannot be written as JSON");
}

}  // namespace

std::string to_json(const Record& value, JsonText mode) {
    std::string out;
    write_value(out, value, mode);
    return out;
}

std::string format_real(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";

    // The scientific form of to_chars gives the shortest round-trip digits and the
    // decimal exponent ("-1.5e+20"); the layout is then ours.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        throw Failure("cannot format a real number");
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at))
        if (c != '.')
            digits += c;
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    const auto count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            const auto point = static_cast<std::size_t>(exponent + 1);
            out += digits.substr(0, point);
            out += '.';
            out += digits.substr(point);
        }
        return out;
    }
    out += digits.front();
    if (count > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

}  // namespace kestrun
