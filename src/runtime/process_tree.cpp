#include "runtime/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kestrun {

namespace {

// Everything up to processes_holding_pipes may run in a signal handler: system calls and
// plain loops over the caller's storage only.

/// Moves past blanks and one decimal number (a sign allowed); its value, or -1 when
/// there is none.
long long read_number(const char*& text, const char* end) noexcept {
    while (text < end && *text == ' ')
        ++text;
    bool negative = false;
    if (text < end && *text == '-') {
        negative = true;
        ++text;
    }
    long long value = 0;
    bool any = false;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        any = true;
        ++text;
    }
    if (!any)
        return -1;
    return negative ? -value : value;
}

/// One process from /proc/NAME/stat: "pid (comm) state ppid pgrp session ...", where
/// comm may hold blanks and parentheses; the start time is the 22nd field. False for a
/// process that has gone.
bool read_process(const char* name, ProcessEntry& entry) noexcept {
    char path[64] = "/proc/";
    std::size_t at = 6;
    for (const char* c = name; *c != '\0' && at + 8 < sizeof path; ++c)
        path[at++] = *c;
    for (const char* c = "/stat"; *c != '\0'; ++c)
        path[at++] = *c;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    ssize_t n = -1;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n <= 0)
        return false;
    const char* end = buffer + n;
    const char* close = nullptr;
    for (const char* c = buffer; c < end; ++c)
        if (*c == ')')
            close = c;
    if (close == nullptr || close + 3 >= end)
        return false;
    const char* text = buffer;
    entry.pid = static_cast<pid_t>(read_number(text, end));
    entry.zombie = close[2] == 'Z' || close[2] == 'X';
    entry.stopped = close[2] == 'T' || close[2] == 't';
    text = close + 3;  // past ") S"
    entry.ppid = static_cast<pid_t>(read_number(text, end));
    (void)read_number(text, end);  // process group
    entry.session = static_cast<pid_t>(read_number(text, end));
    for (int field = 7; field < 22; ++field)
        (void)read_number(text, end);
    const long long start = read_number(text, end);
    entry.start = start < 0 ? 0 : static_cast<unsigned long long>(start);
    entry.member = false;
    entry.terminated = false;
    return entry.pid > 0;
}

/// Index of `pid` in the first `count` entries, sorted by pid; `count` when absent.
std::size_t find_pid(const ProcessEntry* entries, std::size_t count, pid_t pid) noexcept {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (entries[middle].pid < pid)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && entries[low].pid == pid ? low : count;
}

bool contains(const pid_t* pids, std::size_t count, pid_t pid) noexcept {
    for (std::size_t i = 0; i < count; ++i)
        if (pids[i] == pid)
            return true;
    return false;
}

long long now_ms() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void nap_ms(long ms) noexcept {
    const timespec pause{0, ms * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

/// Pause between two walks while waiting for the members to end.
constexpr long STEP_MS = 20;

}  // namespace

void ProcessTree::add_process(pid_t pid) noexcept {
    if (pid > 0 && process_count_ < MAX_ROOTS)
        processes_[process_count_++] = pid;
}

void ProcessTree::add_descendants_of(pid_t pid) noexcept {
    if (pid > 0 && parent_count_ < MAX_ROOTS)
        parents_[parent_count_++] = pid;
}

void ProcessTree::add_session(pid_t session) noexcept {
    if (session > 0 && session_count_ < MAX_ROOTS)
        sessions_[session_count_++] = session;
}

bool ProcessTree::is_member(const ProcessEntry& entry) const noexcept {
    if (contains(processes_.data(), process_count_, entry.pid) ||
        contains(parents_.data(), parent_count_, entry.ppid) ||
        contains(sessions_.data(), session_count_, entry.session))
        return true;
    const std::size_t known = find_pid(storage_.members.data(), member_count_, entry.pid);
    return known != member_count_ && storage_.members[known].start == entry.start;
}

std::size_t ProcessTree::walk() noexcept {
    ProcessEntry* table = storage_.table.data();
    table_count_ = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc >= 0) {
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
                if (length == 0)
                    break;
                at += length;
                if (*name < '1' || *name > '9' || table_count_ == ProcessTreeStorage::CAPACITY)
                    continue;
                if (read_process(name, table[table_count_]))
                    ++table_count_;
            }
        }
        ::close(proc);
    }
    // /proc lists in pid order; sorted here all the same (nearly sorted: cheap).
    for (std::size_t i = 1; i < table_count_; ++i)
        for (std::size_t j = i; j > 0 && table[j - 1].pid > table[j].pid; --j) {
            const ProcessEntry swap = table[j];
            table[j] = table[j - 1];
            table[j - 1] = swap;
        }

    const pid_t self = ::getpid();
    for (std::size_t i = 0; i < table_count_; ++i)
        table[i].member = table[i].pid != self && is_member(table[i]);
    // Descendants to any depth; a child usually has a higher pid than its parent, so one
    // pass mostly suffices.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < table_count_; ++i) {
            if (table[i].member || table[i].pid == self)
                continue;
            const std::size_t parent = find_pid(table, table_count_, table[i].ppid);
            if (parent != table_count_ && table[parent].member) {
                table[i].member = true;
                changed = true;
            }
        }
    }

    // Whether each had SIGTERM already, from the old list, before the new one replaces it.
    ProcessEntry* members = storage_.members.data();
    for (std::size_t i = 0; i < table_count_; ++i) {
        const std::size_t known = find_pid(members, member_count_, table[i].pid);
        table[i].terminated = table[i].member && known != member_count_ &&
                              members[known].start == table[i].start && members[known].terminated;
    }
    std::size_t count = 0;
    std::size_t live = 0;
    for (std::size_t i = 0; i < table_count_; ++i) {
        if (!table[i].member)
            continue;
        members[count++] = table[i];
        if (!table[i].zombie)
            ++live;
    }
    member_count_ = count;
    return live;
}

void ProcessTree::signal(int signal) noexcept {
    const pid_t self = ::getpid();
    for (std::size_t i = 0; i < member_count_; ++i) {
        ProcessEntry& entry = storage_.members[i];
        if (entry.zombie || entry.pid <= 1 || entry.pid == self)
            continue;
        (void)::kill(entry.pid, signal);
        if (signal == SIGTERM)
            entry.terminated = true;
    }
}

std::size_t ProcessTree::end(int grace_ms) noexcept {
    std::size_t live = walk();
    if (live == 0)
        return 0;
    signal(SIGTERM);
    signal(SIGCONT);
    const long long kill_at = now_ms() + grace_ms;
    while (now_ms() < kill_at) {
        nap_ms(STEP_MS);
        if ((live = walk()) == 0)
            return 0;
        // Processes started meanwhile (a member that forks as it ends) get their SIGTERM.
        const pid_t self = ::getpid();
        for (std::size_t i = 0; i < member_count_; ++i) {
            ProcessEntry& entry = storage_.members[i];
            if (!entry.terminated && !entry.zombie && entry.pid > 1 && entry.pid != self) {
                (void)::kill(entry.pid, SIGTERM);
                (void)::kill(entry.pid, SIGCONT);
                entry.terminated = true;
            }
        }
    }
    // The tree is frozen before it is killed: a member that forks between a walk and its
    // SIGKILL would leave a child that no later walk links to the tree. A stopped process
    // cannot fork, so once a walk finds every live member stopped, nothing new can come.
    const long long give_up_at = now_ms() + grace_ms;
    while (now_ms() < give_up_at) {
        signal(SIGSTOP);
        nap_ms(STEP_MS / 4);
        if ((live = walk()) == 0)
            return 0;
        if (all_stopped())
            break;
    }
    // Each round takes whatever the last one left.
    do {
        signal(SIGKILL);
        nap_ms(STEP_MS / 2);
        if ((live = walk()) == 0)
            return 0;
    } while (now_ms() < give_up_at);
    return live;
}

bool ProcessTree::all_stopped() const noexcept {
    const pid_t self = ::getpid();
    for (std::size_t i = 0; i < member_count_; ++i) {
        const ProcessEntry& entry = storage_.members[i];
        if (!entry.zombie && !entry.stopped && entry.pid > 1 && entry.pid != self)
            return false;
    }
    return true;
}

std::vector<pid_t> processes_holding_pipes(std::span<const ino_t> pipe_inodes) {
    std::vector<std::string> targets;
    for (const ino_t inode : pipe_inodes)
        targets.push_back("pipe:[" + std::to_string(inode) + "]");
    std::vector<pid_t> holders;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return holders;
    while (const dirent* process = ::readdir(proc)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        const std::string fd_dir = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (fds == nullptr)
            continue;  // gone, or not ours to look at
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (holds || fd->d_name[0] == '.')
                continue;
            char target[64];
            const std::string link = fd_dir + "/" + fd->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
            if (n <= 0)
                continue;
            const std::string_view text(target, static_cast<std::size_t>(n));
            for (const std::string& wanted : targets)
                holds = holds || text == wanted;
        }
        ::closedir(fds);
        if (holds)
            holders.push_back(static_cast<pid_t>(std::stol(process->d_name)));
    }
    ::closedir(proc);
    return holders;
}

bool become_subreaper() noexcept {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
}

}  // namespace kestrun
