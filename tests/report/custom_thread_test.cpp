#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "report/custom_thread.h"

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

}  // namespace
}  // namespace kestrun
