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
            threads_.emplace_back([this] { worker(stop_.get_token()); });
    } catch (...) {
        // A thread that cannot be made: the ones made so far do all the work, unless
        // there are none.
        if (threads_.empty())
            throw;
    }
}

ParallelJobs::~ParallelJobs() {
    stop();
}

bool ParallelJobs::nothing_left_locked() const {
    return (stop_.stop_requested() || next_ >= count_) && running_ == 0;
}

void ParallelJobs::worker(std::stop_token stop) {
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stop.stop_requested() || next_ >= count_)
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
    finished_signal_.wait_for(hold, wait, [this] { return !finished_.empty() || nothing_left_locked(); });
    std::vector<std::size_t> out = std::exchange(finished_, {});
    collected_ += out.size();
    return out;
}

bool ParallelJobs::done() const {
    std::lock_guard<std::mutex> hold(lock_);
    return nothing_left_locked() && collected_ == started_;
}

void ParallelJobs::stop() {
    {
        // Under the lock, so that a worker between its check and its start, or the
        // collector between its check and its wait, sees it.
        std::lock_guard<std::mutex> hold(lock_);
        stop_.request_stop();
    }
    finished_signal_.notify_all();
}

void run_parallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
    ParallelJobs jobs(count, threads, work);
    while (!jobs.done())
        (void)jobs.collect(std::chrono::hours(1));
}

}  // namespace kestrun
