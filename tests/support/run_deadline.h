#pragma once

#include <chrono>

#include "runtime/deadline.h"

namespace kestrun::testing {

/// Sets the run's time limit for one test; none again when the holder goes.
class RunDeadline {
public:
    explicit RunDeadline(std::chrono::seconds limit) { set_run_deadline(limit); }
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;
    ~RunDeadline() { set_run_deadline(std::chrono::seconds(0)); }
};

}  // namespace kestrun::testing
