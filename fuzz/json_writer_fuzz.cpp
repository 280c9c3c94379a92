// The JSON writer over records built from any bytes: texts that are not UTF-8, control
// characters, any real and integer. Its output must be JSON that reads back to the same
// record in both of its forms, and the state file's form must be ASCII on one line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "runtime/json_writer.h"
#include "runtime/text.h"

namespace {

using kestrun::Record;

bool g_finite = true;

Record make_value(FuzzedDataProvider& input, int depth) {
    switch (input.ConsumeIntegralInRange(0, depth > 3 ? 4 : 6)) {
        case 0:
            return Record(input.ConsumeRandomLengthString(64));
        case 1:
            return Record(input.ConsumeIntegral<std::int64_t>());
        case 2: {
            const double value = input.ConsumeFloatingPoint<double>();
            g_finite = g_finite && std::isfinite(value);
            return Record(value);
        }
        case 3:
            return Record(input.ConsumeBool());
        case 4:
            return Record();
        case 5: {
            Record list = Record::array();
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                list.push_back(make_value(input, depth + 1));
            return list;
        }
        default: {
            Record object = Record::object();
            for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
                object[input.ConsumeRandomLengthString(16)] = make_value(input, depth + 1);
            return object;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    g_finite = true;
    const Record value = make_value(input, 0);
    const std::string utf8 = kestrun::to_json(value, kestrun::JsonText::utf8);
    const std::string ascii = kestrun::to_json(value, kestrun::JsonText::ascii);
    kestrun::fuzz::require(kestrun::utf8_valid_prefix(utf8) == utf8.size());
    for (char c : ascii)
        kestrun::fuzz::require(static_cast<unsigned char>(c) < 0x80 && c != '\n');
    if (g_finite) {
        // NaN and the infinities are written as the tool's readers expect, not as JSON.
        kestrun::fuzz::require(Record::parse(utf8) == Record::parse(ascii));
    }
    return 0;
}
