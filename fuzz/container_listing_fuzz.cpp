// The container engine's listing: one JSON object per line.
#include "checks/bmc/containers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrun::fuzz::allow_failure(
        [&] { (void)kestrun::parse_containers(kestrun::fuzz::as_text(data, size)); });
    return 0;
}
