#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace kestrun {

/// A joinable worker that calls one function and keeps its return value. A failure
/// inside the function is reported on standard error and leaves the initial (empty)
/// result. The thread is joined at the latest by the destructor, so the program never
/// ends while it runs.
template <class Result>
class CustomThread {
public:
    explicit CustomThread(std::function<Result()> func) : func_(std::move(func)) {}
    CustomThread(const CustomThread&) = delete;
    CustomThread& operator=(const CustomThread&) = delete;
    ~CustomThread() { join(); }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    void join() {
        if (thread_.joinable())
            thread_.join();
    }

    /// The function's value, or the empty result when it failed or never ran. Only
    /// meaningful after join().
    const Result& get_result() const { return result_; }

private:
    void run();

    std::function<Result()> func_;
    Result result_{};
    std::thread thread_;
};

/// Reports a failure of a worker's function on standard error.
void report_worker_failure(const char* what) noexcept;

template <class Result>
void CustomThread<Result>::run() {
    try {
        result_ = func_();
    } catch (const std::exception& e) {
        report_worker_failure(e.what());
    } catch (...) {
        report_worker_failure("unknown failure");
    }
    func_ = nullptr;  // release what the function held
}

}  // namespace kestrun
