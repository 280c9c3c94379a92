#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kestrun::testing {

/// The whole content of a file as bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrun::testing
