/*
 * Turns a docker listing into ContainerInfo records. The command's output is split into lines,
 * each line is parsed as one JSON object, and container_info cuts the version out of the image
 * name and the state and uptime out of the status text. One bad line throws Failure and drops the
 * records already built, so a caller gets the whole listing or nothing.
 */
#include "checks/bmc/containers.h"

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/exec.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace kestrun {

namespace {

using Json = nlohmann::json;

/// A text member of one listing object; absent gives "".
std::string member_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    // A member that is present but null or a number ends up here and throws; only an absent one
    // reads as empty.
    if (!it->is_string())
        throw Failure(std::string("container listing member ") + key + " is not a text: " + it->dump());
    return it->get<std::string>();
}

ContainerInfo container_info(const Json& object) {
    const std::string image = member_text(object, "Image");
    const std::string status_text = member_text(object, "Status");
    const std::string_view status_line = trim(status_text);
    if (status_line.empty())
        throw Failure("container listing line has an empty Status: " + object.dump());
    // "Up 3 hours" gives status "Up" and uptime "3 hours"; a single word such as "Created" becomes
    // both.
    const auto blank = status_line.find_first_of(" \t\n\r\v\f");
    const std::string_view status = status_line.substr(0, blank);
    const std::string_view uptime =
        blank == std::string_view::npos ? status : trim(status_line.substr(blank));

    // Searching from the right skips a registry port: "host:5000/app:1.2" gives "1.2". A name
    // without a colon is kept whole.
    const auto colon = image.rfind(':');
    return {member_text(object, "Names"), colon == std::string::npos ? image : image.substr(colon + 1),
            std::string(uptime), std::string(status)};
}

}  // namespace

std::vector<ContainerInfo> parse_containers(std::string_view listing) {
    std::vector<ContainerInfo> containers;
    for (const std::string_view line : split(listing, "\n")) {
        Json object;
        try {
            object = Json::parse(line);
        } catch (const Json::exception&) {
            // parse_error, and out_of_range for a number beyond a double (1e400)
            throw Failure("container listing line is not JSON: '" + std::string(line) + "'");
        }
        if (!object.is_object())
            throw Failure("container listing line is not a JSON object: '" + std::string(line) + "'");
        containers.push_back(container_info(object));
    }
    return containers;
}

std::vector<ContainerInfo> chk_process() {
    return parse_containers(output_unless_stopped(exec_cmd(std::string(DOCKER_PS_COMMAND)), "docker ps"));
}

}  // namespace kestrun
