// The switch worker's thread: a joinable worker that keeps its value or its failure.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "runtime/guard.h"

namespace kestrun {

/// A joinable worker that calls one function and keeps its return value, or its failure.
/// A failure leaves the initial (empty) result; one that does not end the run
/// (ends_the_run) is also reported on standard error under the worker's name. The thread
/// (a std::jthread) is joined at the latest when the object goes, so the program never
/// ends while it runs; the function itself is bounded by the run's deadline, so nothing
/// asks it to stop.
template <class Result>
class CustomThread {
public:
    CustomThread(std::string name, std::function<Result()> func)
        : name_(std::move(name)), func_(std::move(func)) {}
    CustomThread(const CustomThread&) = delete;
    CustomThread& operator=(const CustomThread&) = delete;

    void start() {
        thread_ = std::jthread([this] { run(); });
    }

    void join() {
        if (thread_.joinable())
            thread_.join();
    }

    /// The function's value, or the empty result when it failed or never ran. Only
    /// meaningful after join().
    const Result& get_result() const { return result_; }

    /// The function's failure; null when it returned or never ran. Only meaningful after
    /// join().
    std::exception_ptr failure() const { return failure_; }

private:
    void run();

    std::string name_;
    std::function<Result()> func_;
    Result result_{};
    std::exception_ptr failure_;
    std::jthread thread_;  ///< last: joined before the members it uses go
};

/// Reports the failure of the worker called `name` on standard error.
void report_worker_failure(const std::string& name, const char* what) noexcept;

template <class Result>
void CustomThread<Result>::run() {
    try {
        result_ = func_();
    } catch (...) {
        failure_ = std::current_exception();
    }
    func_ = nullptr;  // release what the function held
    if (failure_ && !ends_the_run(failure_)) {
        try {
            std::rethrow_exception(failure_);
        } catch (const std::exception& e) {
            report_worker_failure(name_, e.what());
        } catch (...) {
            report_worker_failure(name_, "unknown failure");
        }
    }
}

}  // namespace kestrun
