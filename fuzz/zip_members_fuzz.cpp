// ZIP extraction of well-formed archives with hostile member lists: names that climb out,
// absolute names, links and files written through them, duplicates, folders that are
// files, empty and "." names, Unix modes of every kind.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "repair/zip_builder.h"
#include "zip_support.h"

namespace {

std::string make_name(FuzzedDataProvider& input) {
    static const char* const kParts[] = {"a", "b",    "..", ".",     "",    "images", "x.img",
                                         "/", "a/..", "\\", "..\\x", "out", "a.zip"};
    if (input.ConsumeBool())
        return input.ConsumeRandomLengthString(40);
    std::string name;
    for (int n = input.ConsumeIntegralInRange(1, 4); n > 0; --n) {
        if (!name.empty() || input.ConsumeBool())
            name += '/';
        name += input.PickValueInArray(kParts);
    }
    if (input.ConsumeBool())
        name += '/';
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const unsigned long kModes[] = {
        0, S_IFREG | 0644, S_IFDIR | 0755, S_IFLNK | 0777, S_IFIFO | 0644, S_IFREG | 04755};
    std::vector<kestrun::testing::ZipEntry> members;
    for (int n = input.ConsumeIntegralInRange(1, 6); n > 0; --n) {
        kestrun::testing::ZipEntry member;
        member.name = make_name(input);
        member.external_fa =
            (input.ConsumeBool() ? input.PickValueInArray(kModes) : input.ConsumeIntegral<std::uint16_t>())
            << 16;
        member.method = input.ConsumeBool() ? 0 : Z_DEFLATED;
        member.content = input.ConsumeRandomLengthString(64);
        members.push_back(std::move(member));
    }
    try {
        kestrun::testing::write_zip((kestrun::fuzz::zip_root() / "a.zip").string(), members);
    } catch (const std::runtime_error&) {
        return 0;  // a name minizip cannot store
    }
    kestrun::fuzz::extract_and_check();
    return 0;
}
