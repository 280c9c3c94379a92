// The run's time limit and the waits it bounds.
#pragma once

#include <chrono>
#include <optional>

#include "runtime/failure.h"

namespace kestrun {

using SteadyClock = std::chrono::steady_clock;

/// The run's time limit has passed: whatever was waiting stopped. Its text names the limit.
class RunTimeout : public Failure {
public:
    using Failure::Failure;
};

/// Sets the time limit of the whole run, counted from now; 0 removes it. Called on the main
/// thread before any worker starts; every thread may read it afterwards.
void set_run_deadline(std::chrono::seconds limit);

/// The run's limit in seconds as set (0: none), for failure texts.
std::chrono::seconds run_time_limit();

/// When the run must end; none without a limit.
std::optional<SteadyClock::time_point> run_deadline();

/// True once the run's deadline has passed.
bool run_deadline_passed();

/// The earlier of `own` and the run's deadline.
SteadyClock::time_point within_run(SteadyClock::time_point own);

/// The earlier of now + `limit` (0: no limit of its own) and the run's deadline; none when
/// neither bounds the wait.
std::optional<SteadyClock::time_point> wait_deadline(std::chrono::milliseconds limit);

/// Throws RunTimeout when the run's deadline has passed.
void throw_if_run_deadline_passed();

/// Sleeps for `pause`, cut short by the run's deadline; then throws RunTimeout when that
/// deadline has passed.
void pause_within_run(std::chrono::milliseconds pause);

}  // namespace kestrun
