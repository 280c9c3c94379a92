#include "repair/zip_extract.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace kestrun {

namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;                ///< as the archive spells it
    std::vector<std::string> parts;  ///< path components, "." and empty ones dropped
    bool directory = false;
};

std::string in_quotes(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

/// Components of a member name without the empty and "." ones ("a//./b/" is a/b).
std::vector<std::string> path_parts(std::string_view name) {
    std::vector<std::string> parts;
    for (std::string_view part : split(name, "/"))
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
    return parts;
}

unsigned long unix_file_type(unsigned long external_attributes) {
    return (external_attributes >> 16) & S_IFMT;
}

struct ArchiveOpen {
    int error = 0;
    bool not_regular = false;
};

// minizip opens the archive with a plain fopen; ours opens it close-on-exec, accepts only
// a regular file (a FIFO would block the open or the reads for good, a device never end),
// and keeps errno so that a missing archive is told apart from one that is not a ZIP
// archive.
voidpf ZCALLBACK open_archive(voidpf opaque, const void* filename, int /*mode*/) {
    auto& state = *static_cast<ArchiveOpen*>(opaque);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(static_cast<const char*>(filename), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.open() || ::fstat(fd.get(), &status) != 0) {
        state.error = errno;
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        state.not_regular = true;
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        state.error = errno;
        return nullptr;
    }
    // The stream gets its own descriptor, so ours closes as usual.
    const int stream_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    FILE* file = stream_fd < 0 ? nullptr : ::fdopen(stream_fd, "rb");
    if (file == nullptr) {
        state.error = errno;
        if (stream_fd >= 0)
            ::close(stream_fd);
        return nullptr;
    }
    return file;
}

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

/// True when the file at `archive` is a ZIP archive without members: nothing but the end
/// of central directory record (and its comment). minizip never finds that record at the
/// very start of a file, so it refuses such an archive.
bool is_empty_zip(const std::string& archive) {
    constexpr std::size_t kRecord = 22;
    std::string bytes;
    try {
        const Fd file(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!file.open())
            return false;
        // Larger than the record with the longest comment: not such an archive.
        bytes = read_regular_file(file, archive, "image archive", kRecord + 0xFFFF);
    } catch (const Failure&) {
        return false;
    }
    if (bytes.size() < kRecord || bytes.compare(0, 4, "PK\x05\x06") != 0)
        return false;
    const auto field = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // disk numbers, entry counts, central directory size and offset: all zero
    for (std::size_t at = 4; at < 20; ++at)
        if (bytes[at] != 0)
            return false;
    return field(20) == bytes.size() - kRecord;  // the comment fills the rest
}

/// The open archive; nothing for a ZIP archive that has no members.
std::optional<ZipHandle> open_zip(const std::string& archive) {
    ArchiveOpen state;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = open_archive;
    functions.opaque = &state;
    ZipHandle zip(unzOpen2_64(archive.c_str(), &functions));
    if (zip == nullptr && state.error != 0)
        throw Failure("cannot open image archive " + archive + ": " + errno_text(state.error));
    if (zip == nullptr && state.not_regular)
        throw Failure("cannot open image archive " + archive + ": not a regular file");
    if (zip == nullptr && is_empty_zip(archive))
        return std::nullopt;
    if (zip == nullptr)
        throw Failure("image archive " + archive + " is not a ZIP archive");
    return zip;
}

Member read_member(unzFile zip, const std::string& archive) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw Failure("image archive " + archive + " has an unreadable member list");
    Member member;
    member.name.assign(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, member.name.data(), member.name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        throw Failure("image archive " + archive + " has an unreadable member list");
    std::string reason = refused_member_reason(member.name, info.external_fa);
    if (!reason.empty())
        throw Failure("image archive " + archive + " refused, nothing extracted: member " +
                      in_quotes(member.name) + " " + reason);
    member.parts = path_parts(member.name);
    member.directory = member.name.back() == '/' || unix_file_type(info.external_fa) == S_IFDIR;
    return member;
}

/// Reads and checks every member; the archive is left positioned nowhere in particular.
std::vector<Member> list_members(unzFile zip, const std::string& archive) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        throw Failure("image archive " + archive + " has an unreadable member list");
    std::vector<Member> members;
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        int rc = i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
        if (rc != UNZ_OK)
            throw Failure("image archive " + archive + " has an unreadable member list");
        members.push_back(read_member(zip, archive));
    }
    return members;
}

/// Creates root/parts[0]/.../parts[count-1], folder by folder; existing folders are used.
void make_folders(const std::string& root, const Member& member, std::size_t count) {
    std::string path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path += "/" + member.parts[i];
        // The image decides what is flashed to cards: whatever the caller's umask, only
        // root may change it. The scratch folder is root's alone, so the path is safe.
        if (::mkdir(path.c_str(), 0755) == 0 && ::chmod(path.c_str(), 0755) == 0)
            continue;
        int error = errno;
        struct stat st {};
        if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        throw Failure("image archive member " + in_quotes(member.name) +
                      ": cannot create folder: " + errno_text(error));
    }
}

void write_file(unzFile zip, const std::string& path, const Member& member) {
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0 || ::fchmod(file.get(), 0644) != 0)
        throw Failure("image archive member " + in_quotes(member.name) +
                      ": cannot create file: " + errno_text(errno));
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw Failure("image archive member " + in_quotes(member.name) + " cannot be read");
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0)
            throw Failure("image archive member " + in_quotes(member.name) + " is corrupt");
        if (got == 0)
            break;
        if (!write_all(file.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            throw Failure("image archive member " + in_quotes(member.name) +
                          ": cannot write: " + errno_text(errno));
    }
    int closed = unzCloseCurrentFile(zip);
    if (closed == UNZ_CRCERROR)
        throw Failure("image archive member " + in_quotes(member.name) + " fails its CRC check");
    if (closed != UNZ_OK)
        throw Failure("image archive member " + in_quotes(member.name) + " cannot be read");
    if (file.close() != 0)
        throw Failure("image archive member " + in_quotes(member.name) +
                      ": cannot write: " + errno_text(errno));
}

void extract_members(unzFile zip, const std::vector<Member>& members, const std::string& root,
                     const std::string& archive) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK)
            throw Failure("image archive " + archive + " has an unreadable member list");
        const Member& member = members[i];
        if (member.directory) {
            make_folders(root, member, member.parts.size());
            continue;
        }
        make_folders(root, member, member.parts.size() - 1);
        std::string path = root;
        for (const auto& part : member.parts)
            path += "/" + part;
        write_file(zip, path, member);
    }
}

/// A folder removed with everything in it when the holder goes, unless it was kept.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    /// The folder has become something else (renamed): nothing to remove.
    void keep() { path_.clear(); }

private:
    std::string path_;
};

/// The target split into its parent folder and its name ("a/b/" is a and b).
std::pair<fs::path, std::string> parent_and_name(std::string_view target_dir) {
    while (target_dir.size() > 1 && target_dir.back() == '/')
        target_dir.remove_suffix(1);
    auto [folder, name] = split_path(target_dir);
    return {fs::path(std::move(folder)), std::move(name)};
}

/// Scratch folders beside the target start with this; hidden, so that nothing looking
/// for images picks one up.
std::string scratch_prefix(const std::string& name) {
    return "." + name + ".extract-";
}

ScratchFolder make_scratch_beside(const std::string& target_dir) {
    const auto [parent, name] = parent_and_name(target_dir);
    std::string pattern = (parent / (scratch_prefix(name) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Failure("cannot create a folder beside " + target_dir +
                      " to extract into: " + errno_text(errno));
    return ScratchFolder(pattern);
}

}  // namespace

std::string refused_member_reason(std::string_view name, unsigned long external_attributes) {
    if (name.empty())
        return "has an empty name";
    if (contains(name, '\0'))
        return "has a NUL byte in its name";
    if (name.front() == '/')
        return "is an absolute path";
    for (std::string_view part : split(name, "/"))
        if (part == "..")
            return "would land outside the target directory";
    // A link could point anywhere and later members could be written through it; the
    // image needs none, so links are refused outright.
    if (unix_file_type(external_attributes) == S_IFLNK)
        return "is a symbolic link";
    bool directory = name.back() == '/' || unix_file_type(external_attributes) == S_IFDIR;
    if (!directory && path_parts(name).empty())
        return "names no file";
    return {};
}

void extract_zip(const std::string& archive, const std::string& target_dir) {
    std::optional<ZipHandle> zip = open_zip(archive);
    if (!zip)
        return;  // a ZIP archive with nothing to extract
    std::vector<Member> members = list_members(zip->get(), archive);
    // Unpack beside the target and bring in only a complete image, with one rename: a
    // half-filled target would be taken as a valid image by every later run, and a run
    // killed meanwhile leaves the target as it was.
    ScratchFolder scratch = make_scratch_beside(target_dir);
    extract_members(zip->get(), members, scratch.path(), archive);
    zip.reset();
    // mkdtemp made it private.
    if (::chmod(scratch.path().c_str(), 0755) != 0)
        throw Failure("cannot open up the extracted image in " + scratch.path() + ": " + errno_text(errno));
    // Replaces an empty target directory, or creates an absent one; fails on a target
    // with entries, which is then left as it was.
    if (::rename(scratch.path().c_str(), target_dir.c_str()) != 0)
        throw Failure("cannot move the extracted image into " + target_dir + ": " + errno_text(errno));
    scratch.keep();
}

void remove_stale_scratch(const std::string& target_dir) {
    const auto [parent, name] = parent_and_name(target_dir);
    const std::string prefix = scratch_prefix(name);
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix))
            stale.push_back(it->path());
    if (ec)
        throw Failure("cannot list " + parent.string() + " for old extractions: " + ec.message());
    for (const auto& path : stale)
        if (fs::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec)
            throw Failure("cannot remove the old extraction " + path.string() + ": " + ec.message());
}

}  // namespace kestrun
