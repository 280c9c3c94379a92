#include "runtime/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace kestrun {

namespace {

// Everything here may run in a signal handler: system calls and plain loops over memory
// the object mapped itself.

/// Set once the tool is its descendants' subreaper: from then on a walk takes in its
/// descendants alone.
std::atomic<bool> g_subreaper{false};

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

/// "/proc/" followed by the decimal `pid` and `tail`, in `path`.
void proc_path(char (&path)[64], pid_t pid, const char* tail) noexcept {
    char digits[16];
    std::size_t count = 0;
    for (auto rest = static_cast<unsigned long>(pid); count == 0 || rest != 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    std::size_t at = 0;
    for (const char* c = "/proc/"; *c != '\0'; ++c)
        path[at++] = *c;
    while (count != 0)
        path[at++] = digits[--count];
    for (const char* c = tail; *c != '\0' && at + 1 < sizeof path; ++c)
        path[at++] = *c;
    path[at] = '\0';
}

/// One process from /proc/PID/stat: "pid (comm) state ppid pgrp session ...", where
/// comm may hold blanks and parentheses; the start time is the 22nd field. False for a
/// process that has gone.
bool read_process(pid_t pid, ProcessEntry& entry) noexcept {
    char path[64];
    proc_path(path, pid, "/stat");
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
    entry = ProcessEntry{};
    entry.pid = static_cast<pid_t>(read_number(text, end));
    entry.zombie = close[2] == 'Z' || close[2] == 'X';
    entry.stopped = close[2] == 'T' || close[2] == 't';
    text = close + 3;  // past ") S"
    entry.ppid = static_cast<pid_t>(read_number(text, end));
    entry.group = static_cast<pid_t>(read_number(text, end));
    entry.session = static_cast<pid_t>(read_number(text, end));
    for (int field = 7; field < 22; ++field)
        (void)read_number(text, end);
    const long long start = read_number(text, end);
    entry.start = start < 0 ? 0 : static_cast<unsigned long long>(start);
    return entry.pid == pid;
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

template <typename T>
bool contains(const T* items, std::size_t count, T item) noexcept {
    for (std::size_t i = 0; i < count; ++i)
        if (items[i] == item)
            return true;
    return false;
}

template <typename T>
void append(MappedArray<T>& array, std::size_t& count, T item) noexcept {
    if (contains(array.data(), count, item))
        return;
    if (count == array.capacity() && !array.reserve(count * 2 + 8, count))
        return;
    array.data()[count++] = item;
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

int pidfd_open(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfd_send_signal(int pidfd, int signal) noexcept {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return -1;
#endif
}

/// Signals `entry` only while its pid still names the process the walk saw: through a
/// pidfd checked once against the start time, or, where the system has none, by pid right
/// after the same check. True when it was signalled (alive until then).
bool send(ProcessEntry& entry, int signal) noexcept {
    if (entry.pidfd < 0) {
        const int pidfd = pidfd_open(entry.pid);
        ProcessEntry now;
        if (!read_process(entry.pid, now) || now.start != entry.start) {
            if (pidfd >= 0)
                ::close(pidfd);
            return false;  // gone, and the pid perhaps someone else's
        }
        if (pidfd < 0)
            return ::kill(entry.pid, signal) == 0;
        entry.pidfd = pidfd;
    }
    return pidfd_send_signal(entry.pidfd, signal) == 0;
}

/// Calls visit(name) for each entry of the open folder `dir`, read with getdents64 into a
/// buffer on the stack (no allocation: safe in a signal handler), until visit returns
/// false or the folder ends.
template <std::size_t Bytes, typename Visit>
void for_each_entry(int dir, Visit visit) noexcept {
    alignas(8) char buffer[Bytes];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            std::uint16_t length = 0;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            if (length == 0)
                break;
            const char* name = buffer + at + 19;
            at += length;
            if (!visit(name))
                return;
        }
    }
}

}  // namespace

template <typename T>
MappedArray<T>::~MappedArray() {
    if (items_ != nullptr)
        ::munmap(items_, bytes_);
}

template <typename T>
bool MappedArray<T>::reserve(std::size_t count, std::size_t keep) noexcept {
    if (count <= capacity_)
        return true;
    const std::size_t bytes = count * sizeof(T);
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    auto* items = static_cast<T*>(memory);
    for (std::size_t i = 0; i < keep && i < capacity_; ++i)
        items[i] = items_[i];
    if (items_ != nullptr)
        ::munmap(items_, bytes_);
    items_ = items;
    bytes_ = bytes;
    // What the pages hold beyond `count` items is room as well.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    capacity_ = ((bytes + page - 1) / page * page) / sizeof(T);
    return true;
}

template class MappedArray<ProcessEntry>;
template class MappedArray<pid_t>;
template class MappedArray<ino_t>;

ProcessTree::~ProcessTree() {
    close_pidfds();
}

void ProcessTree::close_pidfds() noexcept {
    for (std::size_t i = 0; i < member_count_; ++i) {
        ProcessEntry& entry = members_.data()[i];
        if (entry.pidfd >= 0)
            ::close(entry.pidfd);
        entry.pidfd = -1;
    }
}

void ProcessTree::add_process(pid_t pid) noexcept {
    if (pid > 0)
        append(processes_, process_count_, pid);
}

void ProcessTree::add_session(pid_t session, bool pinned) noexcept {
    if (session > 0)
        append(sessions_, session_count_, session);
    if (session > 0 && pinned)
        append(pinned_, pinned_count_, session);
}

void ProcessTree::add_pipe(ino_t inode) noexcept {
    append(pipes_, pipe_count_, inode);
}

void ProcessTree::add_descendants_of(pid_t pid) noexcept {
    if (pid > 0)
        append(parents_, parent_count_, pid);
}

bool ProcessTree::is_root(const ProcessEntry& entry) const noexcept {
    if (contains(processes_.data(), process_count_, entry.pid) ||
        contains(sessions_.data(), session_count_, entry.session))
        return true;
    const std::size_t known = find_pid(members_.data(), member_count_, entry.pid);
    return known != member_count_ && members_.data()[known].start == entry.start;
}

bool ProcessTree::in_holder_session(pid_t session) const noexcept {
    const ProcessEntry* table = table_.data();
    for (std::size_t i = 0; i < table_count_; ++i)
        if (table[i].member && table[i].holder && table[i].session == session)
            return true;
    return false;
}

bool ProcessTree::leader_gone(pid_t session) const noexcept {
    const std::size_t at = find_pid(table_.data(), table_count_, session);
    if (at == table_count_)
        return true;
    const ProcessEntry& leader = table_.data()[at];
    return leader.zombie || leader.session != session;
}

bool ProcessTree::left_behind(const ProcessEntry& entry) const noexcept {
    // A leader is its own session: one that ended is a service that ended (a zombie),
    // not what a command left in a session whose leader went.
    return entry.session != entry.pid && leader_gone(entry.session);
}

bool ProcessTree::holds_pipe(ProcessEntry& entry) noexcept {
    if (pipe_count_ == 0 || entry.zombie)
        return false;
    if (entry.checked)
        return entry.holder;
    entry.checked = true;
    char path[64];
    proc_path(path, entry.pid, "/fd");
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;  // gone, or not ours to look at
    for_each_entry<4096>(dir, [&](const char* name) {
        if (*name < '0' || *name > '9')
            return true;
        char target[64];
        const ssize_t size = ::readlinkat(dir, name, target, sizeof target - 1);
        if (size <= 0)
            return true;
        target[size] = '\0';
        // "pipe:[INODE]"
        const char* prefix = "pipe:[";
        const char* text = target;
        while (*prefix != '\0' && *text == *prefix) {
            ++prefix;
            ++text;
        }
        if (*prefix != '\0')
            return true;
        const long long inode = read_number(text, target + size);
        if (inode >= 0 && contains(pipes_.data(), pipe_count_, static_cast<ino_t>(inode)))
            entry.holder = true;
        return !entry.holder;
    });
    ::close(dir);
    return entry.holder;
}

std::size_t ProcessTree::walk() noexcept {
    table_count_ = 0;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc >= 0) {
        for_each_entry<8192>(proc, [&](const char* name) {
            if (*name < '1' || *name > '9')
                return true;
            if (table_count_ == table_.capacity() && !table_.reserve(table_count_ * 2 + 256, table_count_))
                return true;  // no memory left: what is read so far
            const char* text = name;
            const auto pid = static_cast<pid_t>(read_number(text, name + 12));
            if (read_process(pid, table_.data()[table_count_]))
                ++table_count_;
            return true;
        });
        ::close(proc);
    }
    ProcessEntry* table = table_.data();
    // /proc lists in pid order; sorted here all the same (nearly sorted: cheap).
    for (std::size_t i = 1; i < table_count_; ++i)
        for (std::size_t j = i; j > 0 && table[j - 1].pid > table[j].pid; --j) {
            const ProcessEntry swap = table[j];
            table[j] = table[j - 1];
            table[j - 1] = swap;
        }

    const pid_t self = ::getpid();
    // Descendants of the caller, to any depth; a child usually has a higher pid than its
    // parent, so one pass mostly suffices.
    const bool scoped = g_subreaper.load();
    for (std::size_t i = 0; i < table_count_; ++i)
        table[i].in_scope = !scoped || table[i].ppid == self;
    for (bool changed = scoped; changed;) {
        changed = false;
        for (std::size_t i = 0; i < table_count_; ++i) {
            if (table[i].in_scope)
                continue;
            const std::size_t parent = find_pid(table, table_count_, table[i].ppid);
            if (parent != table_count_ && table[parent].in_scope)
                changed = table[i].in_scope = true;
        }
    }

    for (std::size_t i = 0; i < table_count_; ++i)
        table[i].member = table[i].pid != self && table[i].in_scope && is_root(table[i]);
    const pid_t own_session = ::getsid(0);
    std::size_t holders = 0;  // members found by a pipe: their sessions belong too
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < table_count_; ++i) {
            ProcessEntry& entry = table[i];
            if (entry.member || entry.pid == self || !entry.in_scope)
                continue;
            const std::size_t parent = find_pid(table, table_count_, entry.ppid);
            bool joins = false;
            if (parent != table_count_ && table[parent].member)
                joins = entry.session == table[parent].session || holds_pipe(entry);
            else if (entry.ppid == self)
                joins = holds_pipe(entry) || (contains(parents_.data(), parent_count_, self) &&
                                              (entry.session == own_session || left_behind(entry)));
            else if (contains(parents_.data(), parent_count_, entry.ppid) && parent != table_count_)
                joins = entry.session == table[parent].session || holds_pipe(entry) || left_behind(entry);
            else if (!scoped)
                joins = holds_pipe(entry);  // handed to init, if it was ours: found by its pipes
            joins = joins || (holders != 0 && in_holder_session(entry.session));
            if (joins)
                changed = entry.member = true;
            if (joins && entry.holder)
                ++holders;
        }
    }

    // What each member had from the walk before (its SIGTERM, its pidfd), before the new
    // list replaces the old one; the pidfds of members that went are closed.
    ProcessEntry* members = members_.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < table_count_; ++i) {
        if (!table[i].member)
            continue;
        ++count;
        const std::size_t known = find_pid(members, member_count_, table[i].pid);
        if (known == member_count_ || members[known].start != table[i].start)
            continue;
        table[i].known = true;
        table[i].terminated = members[known].terminated;
        table[i].pidfd = members[known].pidfd;
        members[known].pidfd = -1;
    }
    close_pidfds();
    if (!members_.reserve(count, 0)) {
        // No memory for the list: the members lose their pidfds and are not listed.
        for (std::size_t i = 0; i < table_count_; ++i)
            if (table[i].pidfd >= 0)
                ::close(table[i].pidfd);
        member_count_ = 0;
        return 0;
    }
    members = members_.data();
    count = 0;
    std::size_t live = 0;
    born_ = 0;
    for (std::size_t i = 0; i < table_count_; ++i) {
        if (!table[i].member)
            continue;
        members[count++] = table[i];
        if (!table[i].known)
            ++born_;
        if (!table[i].zombie)
            ++live;
    }
    member_count_ = count;
    return live;
}

bool ProcessTree::whole_group(const ProcessEntry& entry) const noexcept {
    return contains(sessions_.data(), session_count_, entry.session) || in_holder_session(entry.session);
}

void ProcessTree::signal(int signal) noexcept {
    const pid_t self = ::getpid();
    const pid_t own_group = ::getpgrp();
    for (std::size_t i = 0; i < member_count_; ++i) {
        ProcessEntry& entry = members_.data()[i];
        if (entry.zombie || entry.pid <= 1 || entry.pid == self)
            continue;
        const bool alive = send(entry, signal);
        if (signal == SIGTERM)
            entry.terminated = true;
        // The group's signal takes a child the member forks at this moment, which no walk
        // has seen yet (a process whose pid hops). The member was alive a moment ago and
        // still is in the group: the id is not free to be used again.
        if (alive && entry.group > 1 && entry.group != own_group && whole_group(entry) &&
            ::getpgid(entry.pid) == entry.group) {
            bool sent = false;
            for (std::size_t j = 0; j < i && !sent; ++j)
                sent = members_.data()[j].group == entry.group && !members_.data()[j].zombie;
            if (!sent)
                (void)::kill(-entry.group, signal);
        }
    }
    // A session given is pinned, and so is the process group its leader made: the group's
    // signal also reaches a child forked while the walk ran.
    for (std::size_t i = 0; i < pinned_count_; ++i)
        if (pinned_.data()[i] != self && pinned_.data()[i] != own_group)
            (void)::kill(-pinned_.data()[i], signal);
}

std::size_t ProcessTree::end(int grace_ms) noexcept {
    std::size_t live = walk();
    // A member seen as a zombie may have forked just before it ended: one walk more.
    const auto done = [&] { return live == 0 && born_ == 0; };
    if (live == 0 && member_count_ == 0)
        return 0;
    signal(SIGTERM);
    signal(SIGCONT);
    const long long kill_at = now_ms() + grace_ms;
    while (now_ms() < kill_at) {
        nap_ms(STEP_MS);
        live = walk();
        if (done())
            return 0;
        // Processes started meanwhile (a member that forks as it ends) get their SIGTERM.
        const pid_t self = ::getpid();
        for (std::size_t i = 0; i < member_count_; ++i) {
            ProcessEntry& entry = members_.data()[i];
            if (!entry.terminated && !entry.zombie && entry.pid > 1 && entry.pid != self) {
                send(entry, SIGTERM);
                send(entry, SIGCONT);
                entry.terminated = true;
            }
        }
    }
    // The tree is frozen before it is killed: a member that forks between a walk and its
    // SIGKILL would leave a child that no later walk links to the tree. A stopped process
    // cannot fork, so once a walk finds every live member stopped, nothing new can come.
    long long give_up_at = now_ms() + grace_ms;
    while (now_ms() < give_up_at) {
        signal(SIGSTOP);
        nap_ms(STEP_MS / 4);
        live = walk();
        if (done())
            return 0;
        if (all_stopped() && born_ == 0)
            break;
    }
    // Each round takes whatever the last one left; a loaded machine may take a while to
    // let a killed process run to its end.
    give_up_at = now_ms() + grace_ms;
    do {
        signal(SIGKILL);
        nap_ms(STEP_MS / 2);
        live = walk();
        if (done())
            return 0;
    } while (now_ms() < give_up_at);
    return live;
}

bool ProcessTree::all_stopped() const noexcept {
    const pid_t self = ::getpid();
    for (std::size_t i = 0; i < member_count_; ++i) {
        const ProcessEntry& entry = members_.data()[i];
        if (!entry.zombie && !entry.stopped && entry.pid > 1 && entry.pid != self)
            return false;
    }
    return true;
}

int open_pidfd(pid_t pid) noexcept {
    return pidfd_open(pid);
}

bool become_subreaper() noexcept {
    const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
    if (done)
        g_subreaper = true;
    return done;
}

}  // namespace kestrun
