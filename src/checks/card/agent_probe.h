// The card agent's port and the probe that tells whether the agent answers.
#pragma once

#include <string>

namespace kestrun {

/// The card agent's TCP port.
inline constexpr int AGENT_PORT = 10302;

/// Opens a console session to the agent port and lets go of it at once (it says goodbye
/// and closes). False when the connection is refused; any other failure to connect
/// throws.
bool agent_listens(const std::string& host, int port = AGENT_PORT);

}  // namespace kestrun
