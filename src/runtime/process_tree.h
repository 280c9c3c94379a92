// The processes a command leaves: found by walking /proc and ended together.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kestrun {

/// One process as a walk of /proc saw it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t session = 0;
    /// Start time in clock ticks after boot: a pid used again is another process.
    unsigned long long start = 0;
    bool zombie = false;
    bool stopped = false;  ///< stopped by a signal: it cannot fork while it stays so
    bool member = false;
    bool terminated = false;  ///< has had SIGTERM from this walk's owner
};

/// The memory of one walk, owned by the caller (a signal handler passes static storage):
/// the process table read last and the members found so far.
struct ProcessTreeStorage {
    /// Processes a walk takes in; a BMC runs a few hundred.
    static constexpr std::size_t CAPACITY = 8192;
    std::array<ProcessEntry, CAPACITY> table;
    std::array<ProcessEntry, CAPACITY> members;
};

/// A set of processes found by walking parent links, whatever session or process group
/// they moved to, to be ended together. Membership sticks: a member stays one (the same
/// pid with the same start time) after its parent ended and it was handed to a new
/// parent, and so do the processes that descend from it.
///
/// Every function is async-signal-safe (open, read, close, getdents64, kill, nanosleep;
/// no allocation, no lock), so the interrupt handler and the shell runner use the same
/// walk. One object belongs to one thread at a time.
class ProcessTree {
public:
    static constexpr std::size_t MAX_ROOTS = 8;

    explicit ProcessTree(ProcessTreeStorage& storage) noexcept : storage_(storage) {}
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    /// `pid` and every process that descends from it.
    void add_process(pid_t pid) noexcept;
    /// Every process that descends from `pid`, not `pid` itself.
    void add_descendants_of(pid_t pid) noexcept;
    /// Every process of session `session`, and what descends from them. The id must stay
    /// pinned for the walk's life (its leader alive or not yet reaped).
    void add_session(pid_t session) noexcept;

    /// Reads the process table and marks the members. Returns the members still alive
    /// (zombies have ended already and are not counted).
    std::size_t walk() noexcept;

    /// Sends `signal` to every live member of the last walk.
    void signal(int signal) noexcept;

    /// Ends the members: SIGTERM (and SIGCONT, so that a stopped one can act on it), up to
    /// `grace_ms` for them to end, in which members found later get SIGTERM too, then
    /// SIGSTOP until every member is stopped (none can fork any more) and SIGKILL until
    /// none lives, both within `grace_ms` once more. Returns the live
    /// members left (0 but for one stuck in the kernel).
    std::size_t end(int grace_ms = 1000) noexcept;

    /// Members of the last walk, zombies included.
    std::span<const ProcessEntry> members() const noexcept {
        return {storage_.members.data(), member_count_};
    }

private:
    bool is_member(const ProcessEntry& entry) const noexcept;
    /// True when every live member of the last walk was stopped.
    bool all_stopped() const noexcept;

    ProcessTreeStorage& storage_;
    std::size_t table_count_ = 0;
    std::size_t member_count_ = 0;
    std::array<pid_t, MAX_ROOTS> processes_{};
    std::array<pid_t, MAX_ROOTS> parents_{};
    std::array<pid_t, MAX_ROOTS> sessions_{};
    std::size_t process_count_ = 0;
    std::size_t parent_count_ = 0;
    std::size_t session_count_ = 0;
};

/// The processes that hold an end of one of the pipes `pipe_inodes` open (from
/// /proc/PID/fd): a command's descendant that keeps its output pipe, wherever it moved.
/// Not for a signal handler.
std::vector<pid_t> processes_holding_pipes(std::span<const ino_t> pipe_inodes);

/// Makes the tool the subreaper of its descendants: a process that detaches from its
/// parent (a double fork, a daemon) is handed to the tool, not to init, and stays within
/// reach of a walk from it. False when the system refused.
bool become_subreaper() noexcept;

}  // namespace kestrun
