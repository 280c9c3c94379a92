// Readers of kernel and command text on the BMC: /proc/meminfo, /proc/stat (CPU windows
// and boot time), /proc/loadavg, the connection count and /etc/issue.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "checks/bmc/network.h"
#include "checks/bmc/performance.h"
#include "checks/bmc/version.h"
#include "fuzz_support.h"

using kestrun::fuzz::allow_failure;

// One integer picks a reader, and the rest of the data is divided into two texts, since the CPU
// readers compare samples. Readers that need one text use the first, except in the default case,
// which uses both. A Failure is accepted from every reader; any other exception ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int reader = input.ConsumeIntegralInRange(0, 6);
    // Ends at 4096 characters or at a backslash followed by anything but a backslash, which lets
    // the input itself choose where the second text begins.
    const std::string first = input.ConsumeRandomLengthString(4096);
    const std::string second = input.ConsumeRemainingBytesAsString();
    switch (reader) {
        case 0:
            allow_failure([&] { (void)kestrun::mem_use_percent(first); });
            break;
        case 1:
            allow_failure([&] { (void)kestrun::cpu_busy_percent(first, second); });
            break;
        case 2:
            allow_failure([&] { (void)kestrun::cpu_use_of({first, second, first, second, first, second}); });
            break;
        case 3:
            allow_failure([&] { (void)kestrun::parse_boot_time(first); });
            break;
        case 4:
            allow_failure([&] { (void)kestrun::parse_loadavg(first); });
            break;
        case 5:
            allow_failure([&] { (void)kestrun::parse_conn_count(first); });
            break;
        // Two separate steps, so that a version text that is refused does not keep the release
        // date from being tried.
        default:
            allow_failure([&] { (void)kestrun::parse_version(first); });
            allow_failure([&] { (void)kestrun::release_date_ok(second); });
            break;
    }
    return 0;
}
