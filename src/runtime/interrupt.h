// The tool's interrupt: its commands ended before it ends, and its clean-up at exit.
#pragma once

#include <signal.h>

namespace kestrun {

/// Every command runs in a session of its own, out of reach of the terminal's interrupt.
/// These handlers end them when the tool itself is interrupted (SIGINT, SIGTERM, SIGHUP):
/// no new command starts from then on, SIGTERM goes to every process that descends from
/// the tool (the tool is their subreaper, so this takes in what detached), SIGKILL to
/// what is left a second later, and then the tool ends by the signal. However many
/// signals arrive, on whichever threads, one clean-up runs. Installed once by the entry
/// point, before any command runs.
void end_commands_on_interrupt();

/// Holds the start of one command: while it lives, an interrupt's clean-up waits, so a
/// command is either started before the clean-up walks the processes (and is ended by
/// it) or not at all. Once an interrupt has come, the constructor never returns: the
/// thread waits for the tool to end by the signal, and nothing new starts. The
/// interrupts are blocked in the holding thread meanwhile, so that the clean-up never
/// runs there. Keep it for the start alone.
class CommandStart {
public:
    CommandStart();
    CommandStart(const CommandStart&) = delete;
    CommandStart& operator=(const CommandStart&) = delete;
    ~CommandStart();

private:
    sigset_t saved_mask_;
};

/// Ends every process that descends from the tool, as an interrupt does (the tool goes
/// on). Called by the entry point before the tool exits. A tool without a child has
/// nothing left (what outlived its parent was handed to the tool): then it reads
/// nothing under /proc.
void end_own_processes();

/// True once an interrupt has begun to end the tool. Work that finishes while the
/// handler ends the commands (their stand-in results) must not be published as a
/// result of its own.
bool interrupted();

}  // namespace kestrun
