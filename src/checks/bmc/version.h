#pragma once

#include <string_view>

#include "runtime/record.h"

namespace kestrun {

/// Where the BMC's system version is read from.
inline constexpr const char* ISSUE_COMMAND = "cat /etc/issue";

/// Oldest release date (yyyymmdd) the BMC may run.
inline constexpr std::string_view MIN_RELEASE_DATE = "20231011";

/// VersionCheck of the issue file's text: {"status": "error" or "", "data":
/// {"system_version": word}}. Without "_release" the version is empty and the status
/// "error". Throws Failure when the version word holds no "_".
Record parse_version(std::string_view issue_text);

/// True when `date` is all decimal digits and at least MIN_RELEASE_DATE as a number.
bool release_date_ok(std::string_view date);

}  // namespace kestrun
