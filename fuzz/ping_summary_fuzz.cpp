// The ping probe's summary parser over any ping output.
#include <fuzzer/FuzzedDataProvider.h>

#include "checks/bmc/ping.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string target = input.ConsumeRandomLengthString(40);
    const std::string output = input.ConsumeRemainingBytesAsString();
    // Never fails: what it cannot read keeps its default.
    const kestrun::PingStats stats = kestrun::get_ping_data(output, target);
    (void)kestrun::format_ping_stats(stats);
    return 0;
}
