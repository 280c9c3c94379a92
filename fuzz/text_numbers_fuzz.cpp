// The text and number helpers over any bytes: code page conversions, pattern tests,
// decimal rounding, integer and real readers, the unit converter, the UTF-8 decoder and
// the byte-string display.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "runtime/numbers.h"
#include "runtime/text.h"

using kestrun::fuzz::allow_failure;
using kestrun::fuzz::require;

// One integer picks a group of helpers, a second gives a number of decimal places, and the
// remaining bytes are the text they work on. Where a helper has an inverse or a fixed point, the
// result is fed back and compared; elsewhere the output's characters or lengths are checked, or
// the call only has to return. Helpers called outside allow_failure may not throw even a Failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int helper = input.ConsumeIntegralInRange(0, 7);
    const int places = input.ConsumeIntegralInRange(-2, 30);
    const std::string text = input.ConsumeRemainingBytesAsString();
    switch (helper) {
        case 0:
            allow_failure([&] {
                // Code page 1252 both ways: what decodes encodes back to the same bytes.
                const std::string decoded = kestrun::to_str(text);
                require(kestrun::to_bytes(decoded) == text);
            });
            // A step of its own, so it runs on the raw text even when decoding above was refused.
            allow_failure([&] { (void)kestrun::to_bytes(text); });
            break;
        case 1:
            for (const std::string& run : kestrun::reg_get_numbers(text))
                require(!run.empty() && run.find_first_not_of("0123456789.") == std::string::npos);
            (void)kestrun::reg_hex(text);
            break;
        case 2:
            allow_failure([&] {
                const std::string cut = kestrun::decimal_cut(text, places);
                // What it gives is a plain decimal that it takes back unchanged.
                require(kestrun::decimal_cut(cut, places) == cut);
            });
            break;
        case 3:
            (void)kestrun::read_integer(text);
            // The reader can yield NaN or an infinity, so only finite values go on to rounding.
            if (const auto value = kestrun::read_real(text); value && std::isfinite(*value))
                allow_failure([&] { (void)kestrun::round_half_even(*value, places); });
            break;
        case 4:
            if (const auto value = kestrun::read_real(text); value) {
                static const char* const kUnits[] = {"B", "K", "M", "G", "T", "KB", ""};
                // Shifts -2..30 to 0..32, which keeps the indexes below from going negative. With
                // places 8, pick is 10: from "G" (10 % 7 = 3) to "K" (10 / 7 = 1), with 10 % 4 = 2
                // as the last argument.
                const auto pick = static_cast<unsigned>(places + 2);
                (void)kestrun::unit_converter(*value, kUnits[pick % 7], kUnits[(pick / 7) % 7],
                                              static_cast<int>(pick % 4));
                (void)kestrun::format_real(*value);
            }
            break;
        case 5: {
            const std::size_t valid = kestrun::utf8_valid_prefix(text);
            require(valid <= text.size());
            std::size_t at = 0;
            while (at < valid) {
                const auto decoded = kestrun::decode_utf8(std::string_view(text).substr(at));
                // A length of at least 1 is also what makes the loop end.
                require(decoded.has_value() && decoded->length >= 1 && decoded->length <= 4);
                at += decoded->length;
            }
            // Characters must end exactly where the valid prefix does; one reaching across its end
            // would leave at beyond valid.
            require(at == valid);
            break;
        }
        case 6: {
            const std::string shown = kestrun::bytes_repr(text);
            // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned
            // (above 0x7F).
            for (char c : shown)
                require(c >= 0x20 && c < 0x7F);
            break;
        }
        default: {
            const std::string_view trimmed = kestrun::trim(text);
            require(kestrun::trim(trimmed) == trimmed);
            for (std::string_view word : kestrun::split_words(text))
                require(!word.empty() && kestrun::trim(word) == word);
            // Unlike split_words, split has to keep empty pieces: "a,,b" must give "a", "" and
            // "b", or the join would lose a comma.
            const auto pieces = kestrun::split(text, ",");
            require(kestrun::join(std::vector<std::string>(pieces.begin(), pieces.end()), ",") == text);
            break;
        }
    }
    return 0;
}
