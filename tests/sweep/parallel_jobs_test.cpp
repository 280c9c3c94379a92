/*
 * Checks the running of numbered jobs on a limited number of threads, both through run_parallel,
 * which returns when all are done, and through ParallelJobs, whose finished jobs are collected
 * while others still run. The jobs count their own runs, and in the second test they wait for
 * leave to finish, so the test decides how far the work gets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sweep/parallel_jobs.h"

namespace kestrun {
namespace {

TEST(ParallelJobs, EveryJobOnceAndNeverMoreThanTheThreadsAtATime) {
    for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(threads);
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::vector<int> runs(20, 0);
        // Each job writes its own element of runs, so the vector needs no lock as long as no index
        // is handed out twice.
        run_parallel(runs.size(), threads, [&](std::size_t i) {
            const int now = ++running;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen, so the loop ends once this thread's count is stored or another has stored one
            // at least as high.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps the jobs overlapping, so that too many at a time would be seen.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++runs[i];
            --running;
        });
        EXPECT_EQ(runs, std::vector<int>(20, 1));
        EXPECT_LE(most.load(), threads);
    }
    run_parallel(0, 4, [](std::size_t) { ADD_FAILURE() << "no job to run"; });
}

TEST(ParallelJobs, CollectHandsOutEachFinishedJobOnceAndStopStartsNoMore) {
    std::vector<int> runs(10, 0);
    // The state the jobs use is declared before jobs, so it is destroyed after it and outlives the
    // workers.
    std::mutex hold;
    std::condition_variable wake;
    int allowed = 0;  // jobs that may finish now
    ParallelJobs jobs(runs.size(), 2, [&](std::size_t i) {
        std::unique_lock<std::mutex> lock(hold);
        wake.wait(lock, [&] { return allowed > 0; });
        --allowed;
        ++runs[i];
    });
    auto allow = [&](int count) {
        std::lock_guard<std::mutex> lock(hold);
        allowed += count;
        wake.notify_all();
    };

    std::vector<std::size_t> collected;
    // Each round lets one job finish, so one index must come back. collect may return empty when
    // its time is up, hence the inner loop.
    while (collected.size() < 3) {
        allow(1);
        std::vector<std::size_t> finished;
        while (finished.empty())
            finished = jobs.collect(std::chrono::seconds(5));
        EXPECT_EQ(finished.size(), 1u);
        collected.insert(collected.end(), finished.begin(), finished.end());
    }
    // Stops before giving leave to the rest. In the other order the freed workers could take new
    // jobs, and the upper bound below would not hold.
    jobs.stop();
    allow(100);
    while (!jobs.done())
        for (std::size_t i : jobs.collect(std::chrono::seconds(5)))
            collected.push_back(i);

    // Only the jobs already running when it stopped finish besides (at most one per
    // thread; a worker that had not yet taken its next job takes none).
    EXPECT_GE(collected.size(), 3u);
    // Three collected before the stop and at most one running on each of the two threads.
    EXPECT_LE(collected.size(), 5u);
    // Both adjacent_find, which looks for an index handed out twice, and binary_search below need
    // sorted input.
    std::sort(collected.begin(), collected.end());
    EXPECT_EQ(std::adjacent_find(collected.begin(), collected.end()), collected.end());
    std::lock_guard<std::mutex> lock(hold);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool was_collected = std::binary_search(collected.begin(), collected.end(), i);
        // A job collected ran exactly once, and one not collected never ran, so no work is lost
        // unseen.
        EXPECT_EQ(runs[i], was_collected ? 1 : 0) << i;
    }
}

}  // namespace
}  // namespace kestrun
