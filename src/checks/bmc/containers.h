// The container check: the engine's listing of running containers and its reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

/// Lists the running containers, one JSON object per line with the members Names,
/// Image and Status.
inline constexpr std::string_view DOCKER_PS_COMMAND =
    R"(docker ps --format '{"Names": "{{.Names}}", "Image": "{{.Image}}", "Status": "{{.Status}}"}')";

/// One running container as the listing shows it.
struct ContainerInfo {
    std::string name;
    std::string version;  ///< the image name after its last ":"
    std::string uptime;   ///< the status text after its first word (the word itself when alone)
    std::string status;   ///< first word of the status text; "Up" when running
};

/// The containers of a docker listing, in listing order. Throws Failure on a line that
/// is not a JSON object (an empty listing is one such line), a member that is not text,
/// or an empty Status.
std::vector<ContainerInfo> parse_containers(std::string_view listing);

/// Lists the running containers. Throws Failure as parse_containers does.
std::vector<ContainerInfo> chk_process();

}  // namespace kestrun
