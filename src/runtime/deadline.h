// The run's time limit and the waits it bounds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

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

/// Longest wait for a lock of the tool's own files in a run without a time limit (a
/// repair, or a limit set to 0). Such a lock is held for one write of a small file, so
/// an honest holder lets go long before; whoever holds it longer stops the run with a
/// failure, never for good.
inline constexpr std::chrono::seconds LOCK_WAIT_LIMIT{30};

/// Shortest wait for such a lock, also once the run's deadline has passed: a holder
/// that writes at that moment lets go within it, so a run that was cut at its limit
/// still records its end.
inline constexpr std::chrono::milliseconds LOCK_MIN_WAIT{500};

/// Until when a lock of the tool's own files is waited for, and how long that was in a
/// failure's words ("past the run's time limit of 3 s", "for 30 s").
struct LockWaitBound {
    SteadyClock::time_point until;
    std::string limit;
};

/// The run's deadline, but at least LOCK_MIN_WAIT from now; LOCK_WAIT_LIMIT from now
/// in a run without one.
LockWaitBound lock_wait_bound();

/// Throws RunTimeout when the run's deadline has passed.
void throw_if_run_deadline_passed();

/// Sleeps for `pause`, cut short by the run's deadline; then throws RunTimeout when that
/// deadline has passed.
void pause_within_run(std::chrono::milliseconds pause);

}  // namespace kestrun
