// The tool's interrupt: its commands ended before it ends, and its clean-up at exit.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <mutex>

namespace kestrun {

/// Every command runs in a session of its own, out of reach of the terminal's interrupt.
/// These handlers end them when the tool itself is interrupted (SIGINT, SIGTERM, SIGHUP):
/// no new command starts from then on, what is attached to a running command or was left
/// by one is ended by the kill sequence of runtime/process_tree.h (a service that
/// detached is left running), and then the tool ends by the signal. However many signals
/// arrive, on whichever threads, one clean-up runs. Installed once by the entry point,
/// before any command runs.
void end_commands_on_interrupt();

/// A command while it runs, as the clean-ups see it: its shell, which leads the command's
/// session and is not reaped while the command is registered, and its output pipes.
struct RunningCommand {
    pid_t shell = -1;
    std::array<ino_t, 2> pipes{};
};

/// Holds the start of one command: while it lives, an interrupt's clean-up waits, so a
/// command is either started and registered before the clean-up walks the processes (and
/// is ended by it) or not started at all. Once an interrupt has come, the constructor
/// never returns: the thread waits for the tool to end by the signal, and nothing new
/// starts. The interrupts are blocked in the holding thread meanwhile, so that the
/// clean-up never runs there, and the reaper (end_command) waits, so that it never takes
/// a shell before its command is registered. Keep it for the start alone.
class CommandStart {
public:
    CommandStart();
    CommandStart(const CommandStart&) = delete;
    CommandStart& operator=(const CommandStart&) = delete;
    ~CommandStart();

    /// Registers the command just started.
    void add(const RunningCommand& command);

private:
    sigset_t saved_mask_;
    std::unique_lock<std::mutex> lock_;
};

/// Ends the registration of the command whose shell is `shell`. When `reap` is set (the
/// shell has ended), reaps the shell and tells whether its process group still has a
/// process: something the command left behind in its session. Without `reap` (a shell
/// stuck in the kernel) the shell is left to a later reaper. Either way it then reaps
/// every process handed to the tool that has ended, never the shell of a registered
/// command (its runner waits for its status), so that zombies stay bounded by what is
/// alive. Once an interrupt has come, never returns, as CommandStart does.
bool end_command(pid_t shell, bool reap);

/// Lets a wait see that a child of the tool ended: SIGCHLD is blocked in the calling
/// thread, and so in every thread it starts later, and read from a descriptor
/// (child_ended_fd) instead. Called once by the entry point, before any thread or command
/// starts; a later call does nothing. Without it, or where the system refuses, what was
/// handed to the tool is reaped only as commands end.
void watch_children() noexcept;

/// Polls readable once a child of the tool has ended since it was last read by
/// reap_orphans; -1 without watch_children.
int child_ended_fd() noexcept;

/// Takes in the notices of ended children and reaps the processes handed to the tool
/// that have ended, as end_command does: what a command left is reaped as it ends while
/// commands run, not only when one ends. Called by a command's runner once
/// child_ended_fd polls readable. Once an interrupt has come, never returns, as
/// end_command does.
void reap_orphans();

/// Ends what a command left behind and the tool still holds, as an interrupt does, and
/// leaves services running (the tool goes on). Called by the entry point before the tool
/// exits. A tool without a child has nothing left (what outlived its parent was handed
/// to the tool): then it reads nothing under /proc.
void end_own_processes();

/// True once an interrupt has begun to end the tool. Work that finishes while the
/// handler ends the commands (their stand-in results) must not be published as a
/// result of its own.
bool interrupted();

}  // namespace kestrun
