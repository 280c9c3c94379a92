// Readers of what a card's tools print through the debug bridge.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "checks/card/card_parsers.h"
#include "fuzz_support.h"

using kestrun::fuzz::allow_failure;

// Each input drives one reader: two small integers pick the reader and an exit code, and the
// remaining bytes become the text it reads. FuzzedDataProvider takes such integers from the end of
// the data, so the text is an unbroken run from its front.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int reader = input.ConsumeIntegralInRange(0, 7);
    // Drawn for every reader though only 0 and 1 use it, so the text is cut at the same place
    // whichever is picked.
    const int code = input.ConsumeIntegralInRange(-9, 2);
    const std::string text = input.ConsumeRemainingBytesAsString();
    switch (reader) {
        case 0:
            allow_failure([&] {
                (void)kestrun::parse_device_serial({code, text, ""}, kestrun::CardSlot{3, 2});
            });
            break;
        case 1:
            kestrun::fuzz::require(kestrun::card_text_value({code, text, ""}).find(',') == std::string::npos);
            break;
        case 2:
            allow_failure([&] { (void)kestrun::parse_agent_process(text); });
            break;
        case 3:
            allow_failure([&] { (void)kestrun::parse_data_space(text); });
            break;
        case 4:
            allow_failure([&] { (void)kestrun::parse_eeprom(text); });
            break;
        case 5:
            allow_failure([&] { (void)kestrun::parse_ifconfig(text); });
            break;
        case 6:
            allow_failure([&] { (void)kestrun::parse_top(text); });
            break;
        // Reader 7, called without allow_failure: even a Failure from parse_curl ends the run.
        default:
            (void)kestrun::parse_curl(text);
            break;
    }
    return 0;
}
