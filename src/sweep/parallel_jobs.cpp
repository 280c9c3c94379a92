#include "sweep/parallel_jobs.h"

#include <algorithm>
#include <utility>

namespace kestrun {

ParallelJobs::ParallelJobs(std::size_t count, int threads, std::function<void(std::size_t)> work)
    : count_(count), work_(std::move(work)) {
    const std::size_t wanted = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
    threads_.reserve(wanted);
    try {
        for (std::size_t i = 0; i < wanted; ++i)
            threads_.emplace_back([this] { worker(); });
    } catch (...) {
        // A thread that cannot be made: the ones made so far do all the work, unless
        // there are none.
        if (threads_.empty())
            throw;
    }
}

ParallelJobs::~ParallelJobs() {
    stop();
    for (std::thread& thread : threads_)
        thread.join();
}

void ParallelJobs::worker() {
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopped_ || next_ >= count_)
                return;
            index = next_++;
            ++running_;
            ++started_;
        }
        work_(index);
        {
            std::lock_guard<std::mutex> hold(lock_);
            --running_;
            finished_.push_back(index);
        }
        finished_signal_.notify_all();
    }
}

std::vector<std::size_t> ParallelJobs::collect(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(lock_);
    const auto nothing_left = [this] { return (stopped_ || next_ >= count_) && running_ == 0; };
    finished_signal_.wait_for(hold, wait, [&] { return !finished_.empty() || nothing_left(); });
    std::vector<std::size_t> out = std::exchange(finished_, {});
    collected_ += out.size();
    return out;
}

bool ParallelJobs::done() const {
    std::lock_guard<std::mutex> hold(lock_);
    return (stopped_ || next_ >= count_) && running_ == 0 && collected_ == started_;
}

void ParallelJobs::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }
    finished_signal_.notify_all();
}

void run_parallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
    ParallelJobs jobs(count, threads, work);
    while (!jobs.done())
        (void)jobs.collect(std::chrono::hours(1));
}

}  // namespace kestrun
