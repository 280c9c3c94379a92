#include "runtime/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runtime/failure.h"

namespace kestrun {

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

std::optional<std::string> read_file(const std::string& path, std::string_view what) {
    const auto failure = [&](int error) {
        return Failure("cannot read " + std::string(what) + " " + path + ": " + errno_text(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw failure(errno);
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw failure(error);
        }
    }
    ::close(fd);
    return content;
}

}  // namespace kestrun
