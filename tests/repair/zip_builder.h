/*
 * Builds small ZIP archives with minizip for the tests, including names and modes an ordinary
 * archiver would not write, and throws std::runtime_error when a step fails.
 */
#pragma once

#include <minizip/zip.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned long external_fa = 0;  ///< Unix mode in the high 16 bits, as Unix archivers write it
    int method = Z_DEFLATED;        ///< 0 stores the content as it is
};

/// Writes a ZIP archive holding `entries` in order.
inline void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
    // Create mode starts the file anew, so a test can write the same path again.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        throw std::runtime_error("zipOpen64 failed for " + path);
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = entry.external_fa;
        int level = entry.method == 0 ? 0 : Z_DEFAULT_COMPRESSION;
        bool ok = zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      entry.method, level) == ZIP_OK &&
                  zipWriteInFileInZip(zip, entry.content.data(),
                                      static_cast<unsigned>(entry.content.size())) == ZIP_OK &&
                  zipCloseFileInZip(zip) == ZIP_OK;
        // The chain stops at the first failing call; the archive is closed before the throw so its
        // handle is not leaked.
        if (!ok) {
            zipClose(zip, nullptr);
            throw std::runtime_error("cannot add " + entry.name + " to " + path);
        }
    }
    // Closing writes the central directory, so a failure here leaves no usable archive.
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw std::runtime_error("zipClose failed for " + path);
}

}  // namespace kestrun::testing
