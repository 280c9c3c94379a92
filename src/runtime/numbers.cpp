/*
 * Reads integers and reals from text, rounds decimal numbers on their digits and lays out doubles
 * as text. Decimal rounding runs from parse_decimal through quantize to decimal_cut, which puts
 * the point and sign back. A double takes a round trip: round_half_even prints it with
 * format_real, cuts that text and reads the result back, and unit_converter scales a value before
 * doing the same. The two integer readers share one parser and differ only in what they do beyond
 * the range of long long. No state is kept between calls.
 */
#include "runtime/numbers.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

// The precision of the decimal context: a rounded result holds at most this many digits.
constexpr std::size_t kMaxDigits = 28;
// The smallest exponent that context allows (Emin - precision + 1).
constexpr int kMaxPlaces = 999999 + static_cast<int>(kMaxDigits) - 1;
// Exponents are read with saturation; anything beyond is far outside every result.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

/// An exact decimal number: (-1)^negative × digits × 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;  ///< no leading zeros; "0" for zero
    std::int64_t exponent = 0;
};

// Collects the digits without the point and moves the point into the exponent: "-12.50e1" has
// digits 1250, two of them fractional, so the exponent becomes 1 - 2 = -1, which reads as -125.0.
// The whole trimmed text must be consumed, or nothing is returned.
std::optional<Decimal> parse_decimal(std::string_view text) {
    text = trim(text);
    Decimal number;
    std::size_t i = 0;
    auto is_digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number.negative = text[i++] == '-';
    std::size_t fraction = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(i)) {
            number.digits += text[i];
            fraction += point ? 1 : 0;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (number.digits.empty())
        return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (!is_digit(i))
            return std::nullopt;
        // Capping at each step keeps the multiplication by ten from overflowing, however many
        // exponent digits the text has.
        for (; is_digit(i); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        exponent = negative ? -exponent : exponent;
    }
    if (i != text.size())
        return std::nullopt;
    number.exponent = exponent - static_cast<std::int64_t>(fraction);
    const auto first = number.digits.find_first_not_of('0');
    // When every digit is zero, one is left standing, because quantize recognises zero by the text
    // "0".
    number.digits.erase(0, first == std::string::npos ? number.digits.size() - 1 : first);
    return number;
}

// Adds one to a string of decimal digits.
void increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached only when every digit was a nine: 99 has become 00 and now turns into 100.
    digits.insert(digits.begin(), '1');
}

// The digits of `number` brought to exponent -places, rounding half to even; nothing
// when they would be more than the context's precision.
std::optional<std::string> quantize(const Decimal& number, std::int64_t places) {
    const std::int64_t target = -places;
    // Zero is answered before the exponents are compared, so "0e500" is not refused for needing
    // too many digits.
    if (number.digits == "0")
        return "0";
    if (number.exponent >= target) {
        const std::int64_t zeros = number.exponent - target;
        // The length is tested before the zeros are built, so a huge exponent cannot ask for a
        // huge string.
        if (zeros + static_cast<std::int64_t>(number.digits.size()) > static_cast<std::int64_t>(kMaxDigits))
            return std::nullopt;
        return number.digits + std::string(static_cast<std::size_t>(zeros), '0');
    }
    const std::int64_t dropped = target - number.exponent;
    const auto length = static_cast<std::int64_t>(number.digits.size());
    if (dropped > length)
        return "0";  // the first dropped place is a leading zero: round down
    const auto keep = static_cast<std::size_t>(length - dropped);
    std::string kept = keep == 0 ? "0" : number.digits.substr(0, keep);
    const char first = number.digits[keep];
    // Any non-zero digit after the first dropped one puts the number above the halfway point, so
    // parity no longer matters.
    const bool rest = number.digits.find_first_not_of('0', keep + 1) != std::string::npos;
    const bool odd = (kept.back() - '0') % 2 == 1;
    // For 2.675 at two places, kept is 267 and the dropped digit an exact half; 7 is odd, so it
    // becomes 268. With 2.665, kept is 266 and stays.
    if (first > '5' || (first == '5' && (rest || odd)))
        increment(kept);
    const auto lead = kept.find_first_not_of('0');
    kept = lead == std::string::npos ? "0" : kept.substr(lead);
    // Tested after rounding, since a carry can lengthen the result: 28 nines rounded up need 29
    // digits.
    if (kept.size() > kMaxDigits)
        return std::nullopt;
    return kept;
}

}  // namespace

std::string decimal_cut(std::string_view number, int num) {
    const auto parsed = parse_decimal(number);
    if (!parsed)
        throw Failure("decimal_cut: not a decimal number: '" + std::string(number) + "'");
    // A negative count is treated as zero; it does not round to tens or hundreds.
    const int places = std::max(num, 0);
    if (places > kMaxPlaces)
        throw Failure("decimal_cut: too many decimal places: " + std::to_string(num));
    auto quantized = quantize(*parsed, places);
    if (!quantized)
        throw Failure("decimal_cut: '" + std::string(number) + "' at " + std::to_string(places) +
                      " places needs more than 28 significant digits");
    std::string digits = std::move(*quantized);
    // At least one digit must stand before the point: 0.05 at two places arrives as "5", is padded
    // to "005" and becomes "0.05".
    const auto width = static_cast<std::size_t>(places) + 1;
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    if (places > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(places), 1, '.');
    // Like an exact decimal type, a negative number keeps its sign when it rounds to zero.
    return parsed->negative ? "-" + digits : digits;
}

namespace {

// Shared by both integer readers; clamp affects only values out of range, while malformed text
// gives nothing either way.
std::optional<long long> parse_integer(std::string_view text, bool clamp) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Checking every character first rules out a second sign or trailing text, so the end pointer
    // of from_chars needs no look.
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    (void)end;
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus
    // sign.
    const unsigned long long largest = static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1 : 0);
    // On overflow from_chars leaves magnitude at 0, so the error code has to be tested as well as
    // the size.
    if (error == std::errc::result_out_of_range || magnitude > largest) {
        if (!clamp)
            return std::nullopt;
        return negative ? LLONG_MIN : LLONG_MAX;
    }
    // Two's complement: the magnitude of LLONG_MIN wraps to itself.
    return negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
}

}  // namespace

std::optional<long long> read_integer(std::string_view text) {
    return parse_integer(text, false);
}

std::optional<long long> read_integer_clamped(std::string_view text) {
    return parse_integer(text, true);
}

std::optional<double> read_real(std::string_view text) {
    text = trim(text);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

double round_half_even(double value, int places) {
    // NaN and the infinities fail here, as their text is no decimal number. So does a large
    // magnitude: at two places 1e25 still fits in 28 digits, 1e26 does not.
    const std::string rounded = decimal_cut(format_real(value), places);
    double result = 0.0;
    const auto read = std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    if (read.ec != std::errc() || read.ptr != rounded.data() + rounded.size())
        throw Failure("cannot read back the rounded value '" + rounded + "'");
    return result;
}

double unit_converter(double value, std::string_view from_unit, std::string_view to_unit, int num) {
    static constexpr std::string_view kUnits[] = {"B", "K", "M", "G", "T"};
    auto rank = [](std::string_view unit) {
        const auto* found = std::find(std::begin(kUnits), std::end(kUnits), unit);
        if (found == std::end(kUnits))
            throw Failure("unknown size unit '" + std::string(unit) + "'");
        // The position is the power of 1024, so K to M gives a shift of -10 bits and 1536 becomes
        // 1.5.
        return static_cast<int>(found - std::begin(kUnits));
    };
    try {
        // Steps of 1024 are powers of two, so scaling by the exponent is exact.
        const double converted = std::ldexp(value, 10 * (rank(from_unit) - rank(to_unit)));
        return round_half_even(converted, num);
    } catch (const std::exception& e) {
        debug_print(std::string("unit_converter: ") + e.what());
        // Callers cannot tell this from a true zero; only the diagnostic shows the difference.
        return 0.0;
    }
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
    // Negative zero carries its sign too and comes out as "-0.0".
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
    // The plus is skipped because from_chars takes only a minus sign for integers.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    const auto count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 1.5e-3 has digits 15 and exponent -3, so two zeros go in: 0.0015.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            // 1.5e+3 has two digits for four integer places, so two zeros follow: 1500.0.
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            // 1.2345e+2 splits after three digits: 123.45.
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
    // The exponent has at least two digits, as in 1e-05.
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

}  // namespace kestrun
