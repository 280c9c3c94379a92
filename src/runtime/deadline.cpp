/*
 * Holds one deadline for the whole process and bounds waits by it. set_run_deadline() stores the
 * limit and the absolute end on the steady clock; run_deadline() turns that back into a time
 * point, or none for 0, and the other functions build on it. Ordinary waits end at the run's
 * deadline at the latest, while a lock wait may outlast it.
 */
#include "runtime/deadline.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace kestrun {

namespace {

// Nanoseconds of the steady clock's epoch; 0: no deadline. Atomic, so a worker that reads
// it while the main thread sets it sees the one or the other.
std::atomic<SteadyClock::rep> g_deadline{0};
std::atomic<std::chrono::seconds::rep> g_limit{0};

}  // namespace

void set_run_deadline(std::chrono::seconds limit) {
    // Stored before the deadline, so a thread that sees the new deadline also finds its limit for
    // the failure text.
    g_limit = limit.count();
    g_deadline = limit.count() > 0 ? (SteadyClock::now() + limit).time_since_epoch().count() : 0;
}

std::chrono::seconds run_time_limit() {
    return std::chrono::seconds(g_limit.load());
}

std::optional<SteadyClock::time_point> run_deadline() {
    const SteadyClock::rep ticks = g_deadline.load();
    if (ticks == 0)
        return std::nullopt;
    return SteadyClock::time_point(SteadyClock::duration(ticks));
}

bool run_deadline_passed() {
    const auto deadline = run_deadline();
    return deadline && SteadyClock::now() >= *deadline;
}

SteadyClock::time_point within_run(SteadyClock::time_point own) {
    const auto run = run_deadline();
    return run ? std::min(own, *run) : own;
}

std::optional<SteadyClock::time_point> wait_deadline(std::chrono::milliseconds limit) {
    // With 3 s of the run left, a limit of 5 s ends after 3 s.
    if (limit.count() > 0)
        return within_run(SteadyClock::now() + limit);
    return run_deadline();
}

LockWaitBound lock_wait_bound() {
    const auto now = SteadyClock::now();
    // A deadline that is near or past still leaves LOCK_MIN_WAIT from now to get the lock.
    if (const auto deadline = run_deadline())
        return {std::max(*deadline, now + LOCK_MIN_WAIT),
                "past the run's time limit of " + std::to_string(run_time_limit().count()) + " s"};
    return {now + LOCK_WAIT_LIMIT, "for " + std::to_string(LOCK_WAIT_LIMIT.count()) + " s"};
}

void throw_if_run_deadline_passed() {
    if (run_deadline_passed())
        throw RunTimeout("the inspection exceeded its time limit of " +
                         std::to_string(run_time_limit().count()) + " s");
}

void pause_within_run(std::chrono::milliseconds pause) {
    std::this_thread::sleep_until(within_run(SteadyClock::now() + pause));
    throw_if_run_deadline_passed();
}

}  // namespace kestrun
