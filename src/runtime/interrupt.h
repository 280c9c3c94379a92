#pragma once

#include <sys/types.h>

namespace kestrun {

/// Every command runs in a session of its own, out of reach of the terminal's interrupt.
/// These handlers end them when the tool itself is interrupted (SIGINT, SIGTERM, SIGHUP):
/// SIGTERM to each running command's session and to everything that descends from it,
/// SIGKILL to what is left a second later, and then the tool ends by the same signal.
/// Installed once by the entry point, before any command runs.
void end_commands_on_interrupt();

/// True once an interrupt has begun to end the tool. Work that finishes while the
/// handler ends the commands (their stand-in results) must not be published as a
/// result of its own.
bool interrupted();

/// The shell of a running command, a session leader; called once it has started and
/// (untrack) once it has been reaped. Safe from any thread.
void track_command(pid_t leader);
void untrack_command(pid_t leader);

}  // namespace kestrun
