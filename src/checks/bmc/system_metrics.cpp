/*
 * Wraps the system calls and file reads behind the BMC checks, turning each failure into a Failure
 * that names the call or path. The results are plain copies, so callers hold no kernel resources.
 */
#include "checks/bmc/system_metrics.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/failure.h"
#include "runtime/files.h"

namespace kestrun {

InterfaceTables read_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        throw Failure("getifaddrs: " + errno_text(errno));
    // Frees the list on every way out, including an exception thrown while the tables are filled.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    InterfaceTables tables;
    // One entry per address, plus a link-layer entry per interface; an interface
    // without any address shows up with a null address.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        // Set before the address test, so an interface without an address is still listed. Several
        // entries for one interface just write its flag again.
        tables.up[entry->ifa_name] = (entry->ifa_flags & IFF_UP) != 0;
        if (entry->ifa_addr != nullptr)
            tables.with_address.insert(entry->ifa_name);
    }
    return tables;
}

std::string read_kernel_file(const char* path) {
    std::optional<std::string> text = read_file(path, "kernel file");
    if (!text)
        throw Failure(std::string("kernel file ") + path + " is missing");
    return std::move(*text);
}

FsBlocks read_fs_blocks(const char* path) {
    struct statvfs fs {};
    if (statvfs(path, &fs) != 0)
        throw Failure(std::string("statvfs ") + path + ": " + errno_text(errno));
    // The counts stay in the file system's own block unit; disk_use_percent only forms ratios of
    // them.
    return {fs.f_blocks, fs.f_bfree, fs.f_bavail};
}

}  // namespace kestrun
