#include "runtime/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "runtime/process_tree.h"

namespace kestrun {

namespace {

// Everything the handler touches keeps to async-signal-safe calls and memory it maps
// itself (runtime/process_tree.h); it reads the registry below only once no thread can
// change it.

/// Set by the first interrupt; from then on no command starts.
std::atomic<bool> g_stopping{false};
/// Threads between the check of g_stopping and the end of a change to the registry (a
/// start or an end). With the stopping flag this makes a lock the handler can take: it
/// sets the flag, then waits for the count to drop to 0; a start raises the count, then
/// checks the flag. Whichever comes second sees the other (both sequentially consistent),
/// so no start slips past the walk and the handler never reads a registry in change.
std::atomic<int> g_starting{0};
/// The one clean-up: the first handler takes it; a later one (another signal, on another
/// thread) waits for the tool to end by the first.
std::atomic<bool> g_cleaning{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

/// The commands running now. Changed under g_mutex and within the gate above; read by the
/// reaper under g_mutex and by the handler once the gate is shut.
std::vector<RunningCommand> g_running;
std::mutex g_mutex;

void nap() {
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

[[noreturn]] void wait_for_the_end() {
    for (;;)
        ::pause();
}

/// Enters the gate; never returns once the tool is being interrupted.
void enter_gate() {
    ++g_starting;
    if (g_stopping.load()) {
        --g_starting;
        // The handler, on another thread, ends the tool within a few seconds.
        wait_for_the_end();
    }
}

/// The running commands, what they left, and what the tool was handed and is no service.
void end_attached() {
    ProcessTree tree;
    for (const RunningCommand& command : g_running) {
        tree.add_process(command.shell);
        tree.add_session(command.shell);
        for (const ino_t pipe : command.pipes)
            tree.add_pipe(pipe);
    }
    tree.add_descendants_of(::getpid());
    (void)tree.end();
}

void on_interrupt(int signal) {
    const int saved_errno = errno;
    if (g_cleaning.exchange(true))
        wait_for_the_end();
    g_stopping = true;
    while (g_starting.load() != 0)
        nap();
    end_attached();
    (void)::signal(signal, SIG_DFL);
    (void)::raise(signal);  // delivered when the handler returns: the tool ends by it
    errno = saved_errno;
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

/// Interrupts blocked in this thread for its life.
class InterruptsBlocked {
public:
    InterruptsBlocked() {
        const sigset_t interrupts = interrupt_signals();
        ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved_);
    }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
    ~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_{};
};

bool registered(pid_t pid) {
    return std::any_of(g_running.begin(), g_running.end(),
                       [pid](const RunningCommand& command) { return command.shell == pid; });
}

/// The signalfd of SIGCHLD; -1 until watch_children made it.
std::atomic<int> g_child_fd{-1};

void reap_ended_orphans_locked() {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            return;  // no child at all
        }
        // The first that has ended; a registered shell is its runner's to reap, and those
        // behind it are reaped when that runner ends its command (end_command), at once.
        if (info.si_pid == 0 || registered(info.si_pid))
            return;
        int status = 0;
        (void)::waitpid(info.si_pid, &status, WNOHANG);
    }
}

/// True while the tool has a child, running or ended. A descendant that outlived its
/// parent is handed to the tool (its subreaper), so without a child nothing of the
/// tool's can be left, and the exit needs no walk of /proc. Reaps the ended children
/// it meets on the way (as reap_ended_orphans_locked; g_mutex held).
bool has_children() {
    reap_ended_orphans_locked();
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return errno != ECHILD;
    }
}

}  // namespace

void end_commands_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // The other interrupts wait while the clean-up runs on this thread.
    action.sa_mask = interrupt_signals();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        (void)::sigaction(signal, &action, nullptr);
}

CommandStart::CommandStart() : saved_mask_() {
    const sigset_t interrupts = interrupt_signals();
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved_mask_);
    enter_gate();
    lock_ = std::unique_lock(g_mutex);
}

CommandStart::~CommandStart() {
    lock_.unlock();
    --g_starting;
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void CommandStart::add(const RunningCommand& command) {
    g_running.push_back(command);
}

bool end_command(pid_t shell, bool reap) {
    const InterruptsBlocked blocked;
    enter_gate();
    bool left = false;
    {
        const std::lock_guard lock(g_mutex);
        const auto at =
            std::find_if(g_running.begin(), g_running.end(),
                         [shell](const RunningCommand& command) { return command.shell == shell; });
        if (at != g_running.end())
            g_running.erase(at);
        if (reap) {
            int status = 0;
            while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
            }
            // None of the tool's starts can take the pid meanwhile (the lock): a group
            // of that id is still the command's.
            left = ::kill(-shell, 0) == 0;
        }
        reap_ended_orphans_locked();
    }
    --g_starting;
    return left;
}

void watch_children() noexcept {
    if (g_child_fd.load() >= 0)
        return;
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    if (::pthread_sigmask(SIG_BLOCK, &child, nullptr) != 0)
        return;
    const int fd = ::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        (void)::pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
        return;
    }
    g_child_fd = fd;
}

int child_ended_fd() noexcept {
    return g_child_fd.load();
}

void reap_orphans() {
    const InterruptsBlocked blocked;
    enter_gate();
    {
        const std::lock_guard lock(g_mutex);
        // The notices first: a child that ends after them leaves a new one.
        signalfd_siginfo notice{};
        const int fd = g_child_fd.load();
        while (fd >= 0 && (::read(fd, &notice, sizeof notice) > 0 || errno == EINTR)) {
        }
        reap_ended_orphans_locked();
    }
    --g_starting;
}

bool interrupted() {
    return g_stopping.load();
}

void end_own_processes() {
    // The registry is the handler's too: an interrupt waits until this walk is done.
    const InterruptsBlocked blocked;
    const std::lock_guard lock(g_mutex);
    if (!has_children())
        return;
    end_attached();
    reap_ended_orphans_locked();
}

}  // namespace kestrun
