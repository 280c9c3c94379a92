// Work spread over a few threads, with the finished items handed to one collector.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrun {

/// Runs work(0) to work(count - 1) on up to `threads` worker threads, each taking the
/// next index as it becomes free, and hands the finished indexes to one collecting
/// thread. `work` must not throw: it keeps its own result (each index its own slot,
/// published to the collector by the finish).
class ParallelJobs {
public:
    ParallelJobs(std::size_t count, int threads, std::function<void(std::size_t)> work);
    ParallelJobs(const ParallelJobs&) = delete;
    ParallelJobs& operator=(const ParallelJobs&) = delete;
    /// Starts no further job and waits for the running ones (the threads are
    /// std::jthreads, joined as they go).
    ~ParallelJobs();

    /// Waits up to `wait` for a job to finish; the indexes finished since the last call,
    /// in the order they finished (empty when none did in time).
    std::vector<std::size_t> collect(std::chrono::milliseconds wait);

    /// True when every job that will run has finished and been collected.
    bool done() const;

    /// Starts no further job; the running ones go on to their end.
    void stop();

private:
    void worker(std::stop_token stop);
    bool nothing_left_locked() const;

    const std::size_t count_;
    const std::function<void(std::size_t)> work_;
    mutable std::mutex lock_;
    std::condition_variable finished_signal_;
    std::size_t next_ = 0;       ///< next index to hand out
    std::size_t running_ = 0;    ///< jobs started and not yet finished
    std::size_t collected_ = 0;  ///< finished and handed to the collector
    std::size_t started_ = 0;    ///< jobs started in all
    std::stop_source stop_;      ///< stop(): no job starts any more
    std::vector<std::size_t> finished_;
    std::vector<std::jthread> threads_;  ///< last: they go first, before what they use
};

/// Runs work(0) to work(count - 1), `threads` at a time, and returns when all are done.
void run_parallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

}  // namespace kestrun
