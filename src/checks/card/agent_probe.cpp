#include "checks/card/agent_probe.h"

#include "checks/switch/vc_telnet.h"

namespace kestrun {

bool agent_listens(const std::string& host, int port) {
    try {
        // Let go at once: the session sends its goodbye lines and closes. Nothing is read.
        VCTelnet session(host, port);
    } catch (const ConnectionRefused&) {
        return false;
    }
    return true;
}

}  // namespace kestrun
