#pragma once

#include <string_view>

#include "runtime/record.h"

namespace kestrun {

/// Lists the running containers, one JSON object per line with the members Names,
/// Image and Status.
inline constexpr std::string_view DOCKER_PS_COMMAND =
    R"(docker ps --format '{"Names": "{{.Names}}", "Image": "{{.Image}}", "Status": "{{.Status}}"}')";

/// The ContainerInfo list of a docker listing, in listing order: {"name", "version"
/// (image text after its last ":"), "uptime", "status" (first word of Status)}.
/// Throws Failure on a line that is not a JSON object (an empty listing is one such
/// line), a member that is not text, or an empty Status.
Record parse_containers(std::string_view listing);

}  // namespace kestrun
