/*
 * Checks shell_quote in two ways: by the exact text it returns, and by sending that text through
 * exec_cmd to printf, which must give the same bytes back.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/shell_quote.h"

namespace kestrun {
namespace {

TEST(ShellQuote, PlainWordsStandAndOthersAreQuoted) {
    EXPECT_EQ(shell_quote("VC03028A1F"), "VC03028A1F");
    EXPECT_EQ(shell_quote("a-b_c.d:e,f@g%h+i=j/k"), "a-b_c.d:e,f@g%h+i=j/k");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a b"), "'a b'");
    // A single quote can't stand inside single quotes, so the quoting is closed, the character is
    // put in double quotes, and the quoting opens again.
    EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
    EXPECT_THROW(shell_quote(std::string("a\0b", 3)), Failure);
}

TEST(ShellQuote, TheShellGetsTheTextBackAndRunsNothing) {
    const std::string hostile[] = {
        "$(touch /nonexistent-dir/x)", "`id`", "a;echo ran", "'\"'", "a\nb", "\\$HOME", "*", "-n", "${IFS}",
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        const CmdResult result = exec_cmd("printf '%s|' " + shell_quote(text));
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.stdout_text, text + "|");
    }
}

}  // namespace
}  // namespace kestrun
