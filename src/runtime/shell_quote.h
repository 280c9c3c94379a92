// Quoting for /bin/sh: a text as one literal word.
#pragma once

#include <string>
#include <string_view>

namespace kestrun {

/// One literal word for /bin/sh: the text as it stands when it holds only characters the
/// shell never treats specially (letters, digits and @%+=:,./_-), otherwise the text in
/// single quotes with each embedded single quote written as '"'"'. Nothing in the text
/// is expanded or run. Throws Failure on a NUL byte, which no command line can carry.
std::string shell_quote(std::string_view text);

}  // namespace kestrun
