// The version check: the BMC's system version and the oldest release it may run.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// Where the BMC's system version is read from.
inline constexpr const char* ISSUE_COMMAND = "cat /etc/issue";

/// Oldest release date (yyyymmdd) the BMC may run.
inline constexpr std::string_view MIN_RELEASE_DATE = "20231011";

/// What the BMC's issue file says about its system version.
struct VersionCheck {
    std::string status;          ///< "error" when the version test failed, else ""
    std::string system_version;  ///< the version word, or "" without "_release"
};

/// VersionCheck of the issue file's text. Without "_release" the version is empty and
/// the status "error". Throws Failure when the version word holds no "_".
VersionCheck parse_version(std::string_view issue_text);

/// Reads /etc/issue through the shell. Throws Failure when the command cannot run.
VersionCheck chk_version();

/// True when `date` is all decimal digits and at least MIN_RELEASE_DATE as a number.
bool release_date_ok(std::string_view date);

}  // namespace kestrun
