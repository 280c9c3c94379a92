// The image archive's extraction, member by member, refusing what could leave its folder.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// Why an archive member may not be extracted, or empty when it may. Refused: an empty
/// name, a NUL byte in the name, an absolute path, a ".." component, a symbolic link (file
/// type in the high 16 bits of `external_attributes`, as Unix archivers write it), and a
/// file whose name holds no component (".").
std::string refused_member_reason(std::string_view name, unsigned long external_attributes);

/// Extracts every member of the ZIP archive at `archive` into `target_dir`, keeping the
/// members' relative paths; the target must be absent or an empty directory. Every
/// member is checked before anything is written; the members are unpacked into a new
/// hidden folder beside the target (folders 0755, files 0644), which replaces the target
/// with one rename only when all of them came out whole, so the target is at every moment
/// as it was or complete. A ZIP archive without members extracts nothing and leaves the
/// target as it was. Throws Failure with the cause (and the member's name); the target
/// is then left as it was and no scratch folder remains. Concurrent extractions into one
/// target must be serialised by the caller.
void extract_zip(const std::string& archive, const std::string& target_dir);

/// Removes the scratch folders that extractions into `target_dir` left beside it when they
/// were killed. Only for a caller that keeps every other extraction out meanwhile. Throws
/// Failure when one cannot be removed.
void remove_stale_scratch(const std::string& target_dir);

}  // namespace kestrun
