// The kernel's figures the BMC checks read: interfaces, CPU times, memory and file systems.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace kestrun {

/// The kernel's view of the network interfaces.
struct InterfaceTables {
    /// Interfaces with at least one address of any family, link layer included.
    std::set<std::string> with_address;
    /// Every interface the kernel lists, with whether it is up (IFF_UP).
    std::map<std::string, bool> up;
};

/// Block counts of one file system, as statvfs gives them.
struct FsBlocks {
    std::uint64_t blocks = 0;  ///< all blocks
    std::uint64_t free = 0;    ///< free blocks, the reserved ones included
    std::uint64_t avail = 0;   ///< free blocks open to unprivileged users
};

/// Interfaces and their up flags through getifaddrs. Throws Failure when it fails.
InterfaceTables read_interfaces();

/// Whole text of a kernel file such as /proc/stat. Throws Failure when it cannot be read.
std::string read_kernel_file(const char* path);

/// statvfs of `path`. Throws Failure when it fails.
FsBlocks read_fs_blocks(const char* path);

}  // namespace kestrun
