// The INI reader, and the writer round trip: what the reader accepts, the writer writes so
// that the reader reads the same document back.
#include "fuzz_support.h"
#include "runtime/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrun::IniDocument document;
    try {
        document = kestrun::parse_ini(kestrun::fuzz::as_text(data, size));
    } catch (const kestrun::Failure&) {
        return 0;
    }
    const std::string written = kestrun::format_ini(document);
    kestrun::fuzz::require(kestrun::parse_ini(written) == document);
    kestrun::fuzz::require(kestrun::format_ini(kestrun::parse_ini(written)) == written);
    return 0;
}
