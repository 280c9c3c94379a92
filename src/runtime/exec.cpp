#include "runtime/exec.h"

#include "runtime/failure.h"

namespace kestrun {

// Placeholder until the runner lands.
CmdResult exec_cmd(const std::string&, const ExecOptions&) { throw Failure("exec_cmd: not built yet"); }

}  // namespace kestrun
