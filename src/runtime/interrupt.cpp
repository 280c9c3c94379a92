#include "runtime/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "runtime/process_tree.h"

namespace kestrun {

namespace {

// Everything the handler touches keeps to async-signal-safe calls and static storage.

/// The walk's storage: static, as the handler may allocate nothing.
ProcessTreeStorage g_storage;

/// Set by the first interrupt; from then on no command starts.
std::atomic<bool> g_stopping{false};
/// Commands between the check of g_stopping and the end of their start. With the
/// stopping flag this makes a lock the handler can take: it sets the flag, then waits for
/// the count to drop to 0; a start raises the count, then checks the flag. Whichever
/// comes second sees the other (both sequentially consistent), so no start slips past the
/// walk.
std::atomic<int> g_starting{0};
/// The one clean-up: the first handler takes it; a later one (another signal, on another
/// thread) waits for the tool to end by the first.
std::atomic<bool> g_cleaning{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void nap() {
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

[[noreturn]] void wait_for_the_end() {
    for (;;)
        ::pause();
}

void end_descendants() {
    ProcessTree tree(g_storage);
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
    end_descendants();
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
    ++g_starting;
    if (g_stopping.load()) {
        --g_starting;
        // The handler, on another thread, ends the tool within a second or two.
        wait_for_the_end();
    }
}

CommandStart::~CommandStart() {
    --g_starting;
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

bool interrupted() {
    return g_stopping.load();
}

namespace {

/// True while the tool has a child, running or ended. A descendant that outlived its
/// parent is handed to the tool (its subreaper), so without a child nothing of the
/// tool's can be left, and the exit needs no walk of /proc. Reaps the ended children
/// it meets on the way.
bool has_children() {
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        if (pid == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != ECHILD;
    }
}

}  // namespace

void end_own_processes() {
    if (!has_children())
        return;
    const sigset_t interrupts = interrupt_signals();
    sigset_t saved;
    // The storage is the handler's: an interrupt waits until this walk is done.
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &saved);
    end_descendants();
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace kestrun
