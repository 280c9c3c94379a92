#include "runtime/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestrun {

namespace {

// Everything here runs in a signal handler, so it keeps to async-signal-safe calls (open,
// read, close, getdents64, kill, nanosleep) and static storage: no allocation, no stdio.

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

constexpr std::size_t MAX_COMMANDS = 64;
std::array<std::atomic<pid_t>, MAX_COMMANDS> g_commands{};

struct Process {
    pid_t pid;
    pid_t ppid;
    pid_t session;
    bool marked;
};

constexpr std::size_t MAX_PROCESSES = 8192;
std::array<Process, MAX_PROCESSES> g_processes;
std::size_t g_process_count = 0;

// The decimal number at `text`, moving past it; -1 when there is none.
long long read_number(const char*& text, const char* end) {
    while (text < end && *text == ' ')
        ++text;
    long long value = 0;
    bool any = false;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        any = true;
        ++text;
    }
    return any ? value : -1;
}

// One process from /proc/PID/stat: "pid (comm) state ppid pgrp session ...", where comm
// may hold blanks and parentheses. False for a process that has gone or has ended.
bool read_process(const char* name, Process& process) {
    char path[64] = "/proc/";
    std::size_t at = 6;
    for (const char* c = name; *c != '\0' && at + 6 < sizeof path; ++c)
        path[at++] = *c;
    for (const char* c = "/stat"; *c != '\0'; ++c)
        path[at++] = *c;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return false;
    const char* end = buffer + n;
    const char* close = nullptr;
    for (const char* c = buffer; c < end; ++c)
        if (*c == ')')
            close = c;
    if (close == nullptr || close + 3 >= end || close[2] == 'Z')
        return false;
    const char* text = buffer;
    process.pid = static_cast<pid_t>(read_number(text, end));
    text = close + 3;  // past ") S"
    process.ppid = static_cast<pid_t>(read_number(text, end));
    (void)read_number(text, end);  // process group
    process.session = static_cast<pid_t>(read_number(text, end));
    process.marked = false;
    return process.pid > 0;
}

bool is_command(pid_t pid) {
    for (const auto& command : g_commands)
        if (pid > 0 && command.load() == pid)
            return true;
    return false;
}

// Reads the process table and marks what the running commands started: their sessions'
// members and, to any depth, their descendants (a command may be this very tool, whose
// own commands lead sessions of their own). Returns the number marked.
std::size_t mark_command_processes() {
    g_process_count = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return 0;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            std::uint16_t length = 0;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            at += length;
            if (length == 0)
                break;
            if (*name < '1' || *name > '9' || g_process_count == MAX_PROCESSES)
                continue;
            if (read_process(name, g_processes[g_process_count]))
                ++g_process_count;
        }
    }
    ::close(proc);
    std::size_t marked = 0;
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < g_process_count; ++i) {
            Process& process = g_processes[i];
            if (process.marked)
                continue;
            bool ours = is_command(process.pid) || is_command(process.session);
            for (std::size_t j = 0; !ours && j < g_process_count; ++j)
                ours = g_processes[j].marked && g_processes[j].pid == process.ppid;
            if (ours) {
                process.marked = true;
                changed = true;
                ++marked;
            }
        }
    }
    return marked;
}

void signal_marked(int signal) {
    for (std::size_t i = 0; i < g_process_count; ++i)
        if (g_processes[i].marked)
            (void)::kill(g_processes[i].pid, signal);
}

void on_interrupt(int signal) {
    const int saved_errno = errno;
    g_interrupted.store(true);
    if (mark_command_processes() != 0) {
        signal_marked(SIGTERM);
        // Up to a second for them to end; the shells stay as zombies (nobody reaps them
        // now), which read_process skips.
        for (int wait = 0; wait < 20 && mark_command_processes() != 0; ++wait) {
            const timespec pause{0, 50 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        if (mark_command_processes() != 0)
            signal_marked(SIGKILL);
    }
    (void)::signal(signal, SIG_DFL);
    (void)::raise(signal);  // delivered when the handler returns: the tool ends by it
    errno = saved_errno;
}

}  // namespace

void end_commands_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time: the other interrupts wait until the tool ends by the first.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        (void)::sigaction(signal, &action, nullptr);
}

bool interrupted() {
    return g_interrupted.load();
}

void track_command(pid_t leader) {
    for (auto& slot : g_commands) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, leader))
            return;
    }
}

void untrack_command(pid_t leader) {
    for (auto& slot : g_commands) {
        pid_t mine = leader;
        if (slot.compare_exchange_strong(mine, 0))
            return;
    }
}

}  // namespace kestrun
