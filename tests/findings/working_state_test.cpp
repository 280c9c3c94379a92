/*
 * Checks that a WorkingState keeps the first finding offered and that split_reason_handle cuts a
 * message at its repair suggestion.
 */
#include <gtest/gtest.h>

#include "findings/working_state.h"

namespace kestrun {
namespace {

TEST(WorkingState, FirstFindingStays) {
    WorkingState state;
    EXPECT_TRUE(state.offer("chk_process", "105002", "first"));
    // A refused offer must leave all three fields alone: the code stays 105002, not 105003.
    EXPECT_FALSE(state.offer("chk_network", "105003", "second"));
    EXPECT_EQ(state.section, "chk_process");
    EXPECT_EQ(state.code, "105002");
    EXPECT_EQ(state.code_msg, "first");
}

TEST(WorkingState, SplitsReasonAndHandle) {
    struct Case {
        const char* message;
        const char* reason;
        const char* handle;
    } const cases[] = {
        {"BMC system version is abnormal. BMC system version: , Repair suggestion: Manual repair",
         "BMC system version is abnormal. BMC system version: ,", "Manual repair"},
        {"a Repair suggestion: b,c Repair suggestion: d", "a", "d"},  // middle text is in neither
        {" no suggestion here ", "no suggestion here", "no suggestion here"},
        {"Repair suggestion:", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The reason ends at the first marker and the handle starts after the last, both trimmed;
        // without a marker both are the whole text.
        const auto [reason, handle] = split_reason_handle(c.message);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(handle, c.handle);
    }
}

}  // namespace
}  // namespace kestrun
