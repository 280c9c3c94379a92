#include "checks/bmc/system_metrics.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "runtime/failure.h"

namespace kestrun {

namespace {

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

InterfaceTables read_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        throw Failure(errno_text("getifaddrs"));
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    InterfaceTables tables;
    // One entry per address, plus a link-layer entry per interface; an interface
    // without any address shows up with a null address.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        tables.up[entry->ifa_name] = (entry->ifa_flags & IFF_UP) != 0;
        if (entry->ifa_addr != nullptr)
            tables.with_address.insert(entry->ifa_name);
    }
    return tables;
}

std::string read_kernel_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(errno_text(std::string("cannot open ") + path));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string failure = errno_text(std::string("cannot read ") + path);
            close(fd);
            throw Failure(failure);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

FsBlocks read_fs_blocks(const char* path) {
    struct statvfs fs {};
    if (statvfs(path, &fs) != 0)
        throw Failure(errno_text(std::string("statvfs ") + path));
    return {fs.f_blocks, fs.f_bfree, fs.f_bavail};
}

}  // namespace kestrun
