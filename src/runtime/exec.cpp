#include "runtime/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/deadline.h"
#include "runtime/debug.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/interrupt.h"
#include "runtime/numbers.h"
#include "runtime/process_tree.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

constexpr const char* SHELL_PATH = "/bin/sh";

[[noreturn]] void fail(std::string_view what, int error) {
    throw Failure("exec_cmd: " + std::string(what) + ": " + errno_text(error));
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        fail("cannot create a pipe", errno);
    return {Fd(fds[0]), Fd(fds[1])};
}

// A tool started with 0, 1 or 2 closed gets pipe ends there; the child's dup2 onto 1 and 2
// would then clobber one end with the other. Moving every end above 2 rules that out.
void lift_above_stdio(Fd& fd) {
    if (fd.get() > 2)
        return;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        fail("cannot move a pipe descriptor", errno);
    fd = Fd(moved);
}

using Deadline = std::optional<SteadyClock::time_point>;

ino_t inode_of(const Fd& fd) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        fail("cannot examine a pipe", errno);
    return status.st_ino;
}

/// How long a command whose shell has ended may still hold its output pipes: what it
/// printed by then stands with the shell's status, and what holds them is ended.
constexpr auto SHELL_GONE_GRACE = std::chrono::milliseconds(300);

/// How long the kill sequence of what a command left waits for SIGTERM; shorter than at a
/// deadline, as the command's result is known and only waits for the clean-up.
constexpr int LEFTOVER_GRACE_MS = 500;

/// The shell process, registered with the clean-ups (runtime/interrupt.h) from its start
/// until it is reaped; on a failure path its group is killed and it is reaped (or given up,
/// when it stays) when it goes out of scope.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            // A failure path: nobody reads the result, so the command is not waited out.
            (void)::kill(-pid_, SIGKILL);
            (void)finish(wait(SteadyClock::now() + GIVE_UP).has_value());
        }
    }

    /// Starts the shell (spawn) and registers it, both within one CommandStart.
    template <typename Spawn>
    void start(Spawn spawn, const std::array<ino_t, 2>& pipes) {
        // After an interrupt nothing new starts: this waits for the tool's end.
        CommandStart start;
        pid_ = spawn();
        start.add({pid_, pipes});
        pidfd_ = Fd(open_pidfd(pid_));
    }

    /// A descriptor that polls readable once the shell has ended (closed where the system
    /// has none).
    const Fd& exit_fd() const { return pidfd_; }

    /// Once the shell has ended, its exit status or the negative signal number; it stays
    /// unreaped, its pid and session pinned.
    std::optional<int> ended() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            if (errno != EINTR)
                lost();
        if (info.si_pid != pid_)
            return std::nullopt;
        return info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
    }

    /// Waits for the shell to end, without reaping it (ended); none when `deadline` passed
    /// first.
    std::optional<int> wait(const Deadline& deadline) {
        // Looks again after growing pauses, up to the deadline.
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (std::optional<int> code = ended())
                return code;
            const auto now = SteadyClock::now();
            if (deadline && now >= *deadline)
                return std::nullopt;
            auto nap = std::chrono::duration_cast<SteadyClock::duration>(pause);
            if (deadline)
                nap = std::min<SteadyClock::duration>(nap, *deadline - now);
            std::this_thread::sleep_for(nap);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    /// Ends everything the command started and that is attached to it: the shell, its
    /// session, the processes that hold one of `pipes` (a daemon that left the session
    /// but kept the output), and what descends from any of them, by the kill sequence of
    /// runtime/process_tree.h. A service that detached stays. Then the shell is reaped,
    /// or given up when it stays (stuck in the kernel). Its status, if it ended.
    std::optional<int> stop(std::span<const ino_t> pipes, int grace_ms = 1000) {
        // The shell is not reaped before the end: its pid, and so its session id, cannot
        // be given to another process meanwhile.
        ProcessTree tree;
        tree.add_process(pid_);
        tree.add_session(pid_);
        for (const ino_t pipe : pipes)
            tree.add_pipe(pipe);
        (void)tree.end(grace_ms);
        const std::optional<int> code = wait(SteadyClock::now() + GIVE_UP);
        (void)finish(code.has_value());
        return code;
    }

    /// The end of a shell that ended with its pipes closed: reaped, and what it
    /// left in its process group ended.
    void done() {
        if (finish(true)) {
            ProcessTree tree;
            // The shell is reaped: the session id is matched among the tool's
            // descendants alone, never signalled as a group.
            tree.add_session(session_, false);
            (void)tree.end(LEFTOVER_GRACE_MS);
        }
    }

private:
    /// How long a shell that outlived the kill sequence is still waited for.
    static constexpr auto GIVE_UP = std::chrono::seconds(1);

    /// Unregisters the shell, reaping it when it ended; true when its process group
    /// still has a process.
    bool finish(bool reap) {
        session_ = pid_;
        const pid_t pid = pid_;
        pid_ = -1;
        pidfd_.reset();
        return end_command(pid, reap);
    }

    [[noreturn]] void lost() {
        const int error = errno;
        (void)finish(false);  // nothing left to reap (ECHILD is the only way here)
        fail("cannot wait for the shell", error);
    }

    pid_t pid_ = -1;  ///< pid of the shell; -1 before the start and once reaped
    pid_t session_ = -1;
    Fd pidfd_;
};

class SpawnActions {
public:
    SpawnActions() {
        if (const int rc = ::posix_spawn_file_actions_init(&actions_))
            fail("cannot prepare the shell's descriptors", rc);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (const int rc = ::posix_spawnattr_init(&attributes_))
            fail("cannot prepare the shell's attributes", rc);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Starts the shell with standard output and standard error on the pipes' write ends, and
// standard input on the input pipe's read end when there is one.
pid_t spawn_shell(const std::string& command, const std::string& path, const Pipe& out, const Pipe& err,
                  const Fd& in) {
    SpawnActions actions;
    int rc = in.open() ? ::posix_spawn_file_actions_adddup2(actions.get(), in.get(), STDIN_FILENO) : 0;
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Everything the tool opens is close-on-exec already; this also keeps out descriptors
    // the tool itself inherited without that flag.
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
    if (rc != 0)
        fail("cannot prepare the shell's descriptors", rc);

    // The child starts with no blocked signal (a worker thread may block some) and with
    // the default action for the signals a tool commonly ignores.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    rc = ::posix_spawnattr_setsigmask(attributes.get(), &none);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    // A session of its own, so that a command past its limit can be ended with all it
    // started, also what moved to a process group of its own.
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(attributes.get(),
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    if (rc != 0)
        fail("cannot prepare the shell's attributes", rc);

    std::string path_entry = "PATH=" + path;
    std::string shell = SHELL_PATH;
    std::string flag = "-c";
    std::string line = command;
    char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
    char* envp[] = {path_entry.data(), nullptr};
    pid_t pid = -1;
    rc = ::posix_spawn(&pid, SHELL_PATH, actions.get(), attributes.get(), argv, envp);
    if (rc != 0)
        fail("cannot start /bin/sh", rc);
    return pid;
}

// write() on a pipe whose reader has gone raises SIGPIPE, which would end the tool. The
// signal is blocked in this thread for the write, and one the write raised is taken back
// before the old mask returns; one that was already pending is left alone.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_only;
    sigset_t old_mask;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !was_pending) {
        const timespec no_wait{};
        while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = error;
    return n;
}

/// The text still to be written to the child's standard input, and the pipe it goes to.
struct InputFeed {
    Fd fd;
    std::string_view rest;
};

// Writes what the pipe takes now; closes it when all is written or the child stopped
// reading.
void feed(InputFeed& input) {
    while (!input.rest.empty()) {
        const ssize_t n = write_without_sigpipe(input.fd.get(), input.rest.data(), input.rest.size());
        if (n > 0) {
            input.rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return;
        if (errno != EPIPE)
            fail("cannot write the shell's input", errno);
        break;  // the child closed its standard input: what it read is its business
    }
    input.fd.reset();
}

/// What is kept of one output stream, and how much more was read and dropped.
struct Sink {
    std::string& kept;
    std::size_t limit;
    std::size_t dropped = 0;

    void take(const char* data, std::size_t size) {
        const std::size_t room = limit - std::min(limit, kept.size());
        const std::size_t taken = std::min(room, size);
        kept.append(data, taken);
        dropped += size - taken;
    }
};

// Milliseconds poll may wait for `deadline`, rounded up; -1 without one.
int poll_timeout(const Deadline& deadline) {
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

/// How the reading of a command's output ended.
enum class Drained {
    closed,      ///< both pipes closed, all input written or refused
    deadline,    ///< the command's deadline passed first
    shell_gone,  ///< the shell ended and something held its pipes beyond the grace
};

// Reads both pipes until both have closed and feeds the input pipe until all is written
// or nobody reads it any more; none of the three can fill up while another is served.
// Once the shell has ended, what still holds the pipes has SHELL_GONE_GRACE to let go.
Drained drain(Fd& out, Fd& err, InputFeed& input, Sink& out_sink, Sink& err_sink, const Deadline& deadline,
              Child& child) {
    char buffer[65536];
    if (input.fd.open() && input.rest.empty())
        input.fd.reset();
    Deadline grace_end;
    // Without a pidfd the shell's end is looked for this often.
    constexpr auto LOOK = std::chrono::milliseconds(100);
    while (out.open() || err.open() || input.fd.open()) {
        const auto now = SteadyClock::now();
        if (deadline && now >= *deadline)
            return Drained::deadline;
        if (grace_end && now >= *grace_end)
            return Drained::shell_gone;
        if (!grace_end && !child.exit_fd().open() && child.ended().has_value())
            grace_end = now + SHELL_GONE_GRACE;
        Deadline wake = deadline;
        if (grace_end && (!wake || *grace_end < *wake))
            wake = grace_end;
        if (!grace_end && !child.exit_fd().open() && (!wake || now + LOOK < *wake))
            wake = now + LOOK;
        // -1 is skipped. Once the shell has ended, what else ended waits for its reaping
        // (end_command), which follows within the grace.
        const int exit_fd = grace_end ? -1 : child.exit_fd().get();
        const int orphan_fd = grace_end ? -1 : child_ended_fd();
        pollfd fds[5] = {{out.get(), POLLIN, 0},
                         {err.get(), POLLIN, 0},
                         {input.fd.get(), POLLOUT, 0},
                         {exit_fd, POLLIN, 0},
                         {orphan_fd, POLLIN, 0}};
        if (::poll(fds, 5, poll_timeout(wake)) < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot poll the shell's output", errno);
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0)
            grace_end = SteadyClock::now() + SHELL_GONE_GRACE;
        else if (fds[4].fd >= 0 && fds[4].revents != 0)
            reap_orphans();
        if (fds[2].fd >= 0 && fds[2].revents != 0)
            feed(input);
        Fd* pipes[2] = {&out, &err};
        Sink* sinks[2] = {&out_sink, &err_sink};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->take(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                pipes[i]->reset();
            else if (errno != EINTR && errno != EAGAIN)
                fail("cannot read the shell's output", errno);
        }
    }
    return Drained::closed;
}

}  // namespace

CmdResult exec_cmd(const std::string& command, const ExecOptions& options) {
    if (options.logout)
        debug_print("exec_cmd: " + command);
    throw_if_run_deadline_passed();  // nothing new starts once the run is over time
    const std::string& line = command;
    const int limit = options.timeout.value_or(settings().command_timeout);
    const Deadline deadline = wait_deadline(std::chrono::seconds(std::max(limit, 0)));
    // getenv is safe here: the tool never changes its own environment.
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        throw Failure("exec_cmd: the tool has no PATH in its environment to pass on");
    if (contains(line, '\0'))
        throw Failure("exec_cmd: the command line holds a NUL byte");

    CmdResult result;
    std::string out_bytes;
    {
        // Declared before the pipes, so a failure closes the read ends before the child
        // is reaped: a child still writing then ends on SIGPIPE instead of blocking.
        Child child;
        Pipe out = make_pipe();
        Pipe err = make_pipe();
        Pipe in;
        if (options.input)
            in = make_pipe();
        for (Fd* fd : {&out.read, &out.write, &err.read, &err.write, &in.read, &in.write})
            if (fd->open())
                lift_above_stdio(*fd);
        if (in.write.open() && ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK) != 0)
            fail("cannot prepare the shell's input", errno);
        const std::array<ino_t, 2> pipe_inodes{inode_of(out.read), inode_of(err.read)};
        child.start([&] { return spawn_shell(line, path, out, err, in.read); }, pipe_inodes);
        out.write.reset();
        err.write.reset();
        in.read.reset();
        InputFeed input{std::move(in.write), options.input.value_or(std::string_view())};
        // A command may print without end: beyond the limit its output is read (so that
        // it is not blocked) and counted, not kept.
        Sink out_sink{out_bytes, options.keep_bytes};
        Sink err_sink{result.stderr_bytes, options.keep_bytes};
        std::optional<int> code;
        const Drained drained = drain(out.read, err.read, input, out_sink, err_sink, deadline, child);
        if (drained != Drained::deadline) {
            code = child.wait(deadline);
            if (code && drained == Drained::shell_gone) {
                // The shell is done; what still holds its pipes is not the command's result.
                out.read.reset();
                err.read.reset();
                input.fd.reset();
                (void)child.stop(pipe_inodes, LEFTOVER_GRACE_MS);
            } else if (code) {
                child.done();
            }
        }
        if (!code) {
            // Past the limit: stop reading (a descendant may hold the pipes for ever) and
            // end everything the command started.
            out.read.reset();
            err.read.reset();
            input.fd.reset();
            const bool run_cut = run_deadline_passed();
            (void)child.stop(pipe_inodes);
            if (run_cut)
                throw_if_run_deadline_passed();
            code = EXEC_TIMEOUT_CODE;
            result.stopped_after = limit;
            if (!result.stderr_bytes.empty() && result.stderr_bytes.back() != '\n')
                result.stderr_bytes += '\n';
            result.stderr_bytes += "exec_cmd: stopped after " + std::to_string(limit) + " s\n";
        }
        result.code = *code;
        result.stdout_dropped = out_sink.dropped;
        result.stderr_dropped = err_sink.dropped;
    }

    std::size_t valid = utf8_valid_prefix(out_bytes);
    // The cut may have split the last character; what remains of it is dropped too.
    if (result.stdout_dropped != 0 && out_bytes.size() - valid < 4 &&
        !decode_utf8(std::string_view(out_bytes).substr(valid)).has_value()) {
        result.stdout_dropped += out_bytes.size() - valid;
        out_bytes.resize(valid);
    }
    for (const auto& [name, dropped] : {std::pair{"standard output", result.stdout_dropped},
                                        std::pair{"standard error", result.stderr_dropped}})
        if (dropped != 0)
            debug_print("exec_cmd: " + std::string(name) + " of the command exceeded " +
                        std::to_string(options.keep_bytes) + " bytes; " + std::to_string(dropped) +
                        " more bytes were read and dropped: " + line);
    valid = utf8_valid_prefix(out_bytes);
    if (valid != out_bytes.size()) {
        const auto byte = static_cast<unsigned char>(out_bytes[valid]);
        throw Failure("exec_cmd: standard output is not valid UTF-8 (byte 0x" + to_hex(byte, 2) +
                      " at position " + std::to_string(valid) + "): " + line);
    }
    if (result.code != 0 && !options.ping && DEBUG != 0)
        debug_print("code: " + std::to_string(result.code) + "\ncmd: " + line + "\nout: " + out_bytes +
                    "\nerr: " + bytes_repr(result.stderr_bytes));
    result.stdout_text = std::string(trim(out_bytes));
    return result;
}

const std::string& output_unless_stopped(const CmdResult& result, std::string_view name) {
    if (result.stopped_after != 0)
        throw Failure(std::string(name) + ": stopped after " + std::to_string(result.stopped_after) + " s");
    return result.stdout_text;
}

}  // namespace kestrun
