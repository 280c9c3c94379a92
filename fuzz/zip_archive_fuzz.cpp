// ZIP extraction of any bytes as the image archive.
#include <fstream>

#include "zip_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(kestrun::fuzz::zip_root() / "a.zip", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kestrun::fuzz::extract_and_check();
    return 0;
}
