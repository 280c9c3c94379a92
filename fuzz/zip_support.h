#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "repair/zip_extract.h"

namespace kestrun::fuzz {

/// One folder for the whole run: the archive "a.zip" and the target "out" in it.
inline const std::filesystem::path& zip_root() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrun-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        return std::filesystem::path(pattern);
    }();
    return root;
}

/// Extracts the archive at root/a.zip into the empty root/out and checks what can be
/// seen afterwards: nothing beside the archive and the target (no member escaped, no
/// scratch folder was left), and in the target only folders and plain files.
inline void extract_and_check() {
    namespace fs = std::filesystem;
    const fs::path& root = zip_root();
    const fs::path target = root / "out";
    fs::remove_all(target);
    fs::create_directory(target);
    allow_failure([&] { extract_zip((root / "a.zip").string(), target.string()); });
    for (const auto& entry : fs::directory_iterator(root))
        require(entry.path().filename() == "a.zip" || entry.path().filename() == "out");
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
        struct stat status {};
        require(::lstat(entry.path().c_str(), &status) == 0);
        require(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
    }
    fs::remove_all(target);
}

}  // namespace kestrun::fuzz
