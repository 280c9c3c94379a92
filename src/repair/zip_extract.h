#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// Why an archive member may not be extracted, or empty when it may. Refused: an empty
/// name, a NUL byte in the name, an absolute path, a ".." component, a symbolic link (file
/// type in the high 16 bits of `external_attributes`, as Unix archivers write it), and a
/// file whose name holds no component (".").
std::string refused_member_reason(std::string_view name, unsigned long external_attributes);

/// Extracts every member of the ZIP archive at `archive` into the existing, empty directory
/// `target_dir`, keeping the members' relative paths. Every member is checked before
/// anything is written; the members are unpacked into a new folder beside `target_dir`
/// and moved in only when all of them came out whole. Throws Failure with the cause (and
/// the member's name); `target_dir` is then left empty and no temporary folder remains.
void extract_zip(const std::string& archive, const std::string& target_dir);

}  // namespace kestrun
