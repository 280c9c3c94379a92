// The processes a command leaves: found by walking /proc and ended together.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>

namespace kestrun {

/// One process as a walk of /proc saw it.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t group = 0;  ///< process group
    pid_t session = 0;
    /// Start time in clock ticks after boot: a pid used again is another process.
    unsigned long long start = 0;
    bool zombie = false;
    bool stopped = false;  ///< stopped by a signal: it cannot fork while it stays so
    bool member = false;
    bool terminated = false;  ///< has had SIGTERM from this walk's owner
    bool holder = false;      ///< holds an end of one of the tree's pipes
    bool in_scope = false;    ///< descends from the caller, the subreaper (see become_subreaper)
    bool known = false;       ///< a member of the walk before (not newly born)
    bool checked = false;     ///< its descriptors were read for the pipes in this walk
    /// Opened once the process is signalled: a pid used again is never signalled.
    int pidfd = -1;
};

/// A growing array in memory of its own (mmap, munmap): usable in a signal handler, where
/// nothing may allocate, and as large as what there is to hold.
template <typename T>
class MappedArray {
public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray();

    /// Room for `count` items, the first `keep` of them kept; false when the system has
    /// no memory left to give.
    bool reserve(std::size_t count, std::size_t keep) noexcept;
    T* data() noexcept { return items_; }
    const T* data() const noexcept { return items_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    T* items_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t bytes_ = 0;
};

/// The processes that belong to something the tool started (a command), found by walking
/// /proc, to be ended together, and nothing else. A process belongs when it is
/// - a root given by add_process, or in a session given by add_session;
/// - a child of a member that stayed in its parent's session;
/// - a holder of one of the pipes given by add_pipe (found among the members' children
///   and the caller's own), and then every process of that holder's session;
/// - for add_descendants_of(P): a child of P in P's session or in a session whose leader
///   has gone (what a command left behind), or a holder of a pipe;
/// - a member of an earlier walk of the same tree (the same pid with the same start time),
///   wherever it moved.
/// A child that moved to a session of its own and holds none of the pipes has detached by
/// the daemon convention: a service, never a member, and neither is what descends from it,
/// nor the service itself once it has ended (the leader of its session is not "gone").
/// Once the caller is the subreaper of its descendants (become_subreaper), only its
/// descendants can be members: a pid or session id used again elsewhere is never taken.
///
/// Every function is async-signal-safe (open, read, close, getdents64, readlinkat, mmap,
/// munmap, pidfd_open, pidfd_send_signal, kill, nanosleep; no allocation from the heap,
/// no lock), so the interrupt handler and the shell runner use the same walk. The memory
/// grows with what the walk finds. One object belongs to one thread at a time.
///
/// The kill sequence (end): SIGTERM and SIGCONT to every member, and to each new member as
/// a later walk finds it, for up to `grace_ms`; then SIGSTOP until a walk finds every live
/// member stopped (none can fork any more), within `grace_ms`; then SIGKILL until a walk
/// finds no member alive and none newly born, within `grace_ms` once more (at most three
/// times `grace_ms` in all). A member is signalled through a
/// pidfd opened once its start time was checked, and a pinned session given by add_session
/// through its process group as well, which also takes a child forked at that very moment; so is the
/// process group of a member in such a session or in a session of a pipe's holder, right
/// after a live member of the group was found through its pidfd (which pins the group). A member
/// still there after that (stuck in the kernel, state D) is given up: end returns the count.
class ProcessTree {
public:
    ProcessTree() = default;
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;
    ~ProcessTree();

    /// `pid` and what descends from it. The pid must stay pinned for the walk's life (a
    /// child not yet reaped); a process of the caller's is never a member.
    void add_process(pid_t pid) noexcept;
    /// Every process of session `session`, and what descends from them. `pinned`: the id
    /// stays pinned for the walk's life (its leader alive or not yet reaped), so that its
    /// process group may be signalled as a whole; otherwise its processes are matched
    /// among the caller's descendants alone.
    void add_session(pid_t session, bool pinned = true) noexcept;
    /// A pipe by its inode: a process that holds an end of it belongs.
    void add_pipe(ino_t inode) noexcept;
    /// What `pid` was handed or started and that is not a service (see the class).
    void add_descendants_of(pid_t pid) noexcept;

    /// Reads the process table and marks the members. Returns the members still alive
    /// (zombies have ended already and are not counted).
    std::size_t walk() noexcept;
    /// Members of the last walk that the walk before did not know.
    std::size_t born() const noexcept { return born_; }

    /// Sends `signal` to every live member of the last walk.
    void signal(int signal) noexcept;

    /// Ends the members by the kill sequence (see the class). Returns the live members
    /// left: 0 but for ones stuck in the kernel.
    std::size_t end(int grace_ms = 1000) noexcept;

    /// Members of the last walk, zombies included.
    std::span<const ProcessEntry> members() const noexcept { return {members_.data(), member_count_}; }

private:
    bool is_root(const ProcessEntry& entry) const noexcept;
    bool in_holder_session(pid_t session) const noexcept;
    bool leader_gone(pid_t session) const noexcept;
    /// In a session whose leader has gone, and not that leader itself.
    bool left_behind(const ProcessEntry& entry) const noexcept;
    bool holds_pipe(ProcessEntry& entry) noexcept;
    /// True when every live member of the last walk was stopped.
    bool all_stopped() const noexcept;
    void close_pidfds() noexcept;
    /// True when every process of `group` is a member: a group of a member session.
    bool whole_group(const ProcessEntry& entry) const noexcept;

    MappedArray<ProcessEntry> table_;
    MappedArray<ProcessEntry> members_;
    MappedArray<pid_t> processes_;
    MappedArray<pid_t> sessions_;
    MappedArray<pid_t> pinned_;
    MappedArray<pid_t> parents_;
    MappedArray<ino_t> pipes_;
    std::size_t table_count_ = 0;
    std::size_t member_count_ = 0;
    std::size_t process_count_ = 0;
    std::size_t session_count_ = 0;
    std::size_t pinned_count_ = 0;
    std::size_t parent_count_ = 0;
    std::size_t pipe_count_ = 0;
    std::size_t born_ = 0;
};

/// A pidfd of `pid` (pidfd_open), or -1 where the system has none.
int open_pidfd(pid_t pid) noexcept;

/// Makes the tool the subreaper of its descendants: a process that detaches from its
/// parent (a double fork, a daemon) is handed to the tool, not to init, and stays within
/// reach of a walk from it. False when the system refused.
bool become_subreaper() noexcept;

}  // namespace kestrun
