#include <gtest/gtest.h>

#include <stdexcept>

#include "report/custom_thread.h"
#include "report/working_state.h"

namespace kestrun {
namespace {

TEST(CustomThread, KeepsTheResultOrStaysEmpty) {
    CustomThread<std::string> ok([] { return std::string("Switch Process Error: nsm"); });
    ok.start();
    ok.join();
    EXPECT_EQ(ok.get_result(), "Switch Process Error: nsm");

    CustomThread<std::string> failing([]() -> std::string { throw std::runtime_error("console gone"); });
    ::testing::internal::CaptureStderr();
    failing.start();
    failing.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing.get_result(), "");
    EXPECT_NE(err.find("console gone"), std::string::npos);

    CustomThread<std::string> never_started([] { return std::string("x"); });
    EXPECT_EQ(never_started.get_result(), "");
}

TEST(CustomThread, DestructorJoinsARunningWorker) {
    bool finished = false;
    {
        CustomThread<int> worker([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
            return 1;
        });
        worker.start();
    }
    EXPECT_TRUE(finished);
}

TEST(WorkingState, FirstFindingStays) {
    WorkingState state;
    EXPECT_TRUE(state.offer("chk_process", "105002", "first"));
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
        const auto [reason, handle] = split_reason_handle(c.message);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(handle, c.handle);
    }
}

}  // namespace
}  // namespace kestrun
