/*
 * Returns a word of plain characters unchanged and rebuilds any other inside single quotes.
 */
#include "runtime/shell_quote.h"

#include <algorithm>

#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kestrun::contains("@%+=:,./_-", c);
}

}  // namespace

std::string shell_quote(std::string_view text) {
    if (contains(text, '\0'))
        throw Failure("a command word cannot hold a NUL byte");
    // Empty text must go on to become '', or the word would vanish from the command line.
    if (!text.empty() && std::all_of(text.begin(), text.end(), plain))
        return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        // Nothing escapes inside single quotes, so they close and reopen around it: a'b gives
        // 'a'"'"'b'.
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace kestrun
