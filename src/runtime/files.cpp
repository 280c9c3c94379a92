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

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::optional<std::string> read_file(const std::string& path, std::string_view what) {
    const auto failure = [&](int error) {
        return Failure("cannot read " + std::string(what) + " " + path + ": " + errno_text(error));
    };
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.open()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw failure(errno);
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0)
            content.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            throw failure(errno);
    }
    return content;
}

}  // namespace kestrun
