#include "file_identity.h"

#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

std::optional<FileIdentity> file_identity(const fs::path& path) {
#ifdef _WIN32
    return windows::file_identity(path);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#endif
}

bool names_same_file(const fs::path& a, const fs::path& b) {
    const auto first = file_identity(a);
    return first && first == file_identity(b);
}

EntryKind entry_kind(const fs::path& path) {
    std::error_code ec;
    // A link is not followed: renaming a copy onto it would replace the link
    // itself, which is no file of the user's to replace.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return EntryKind::none;
    if (ec) return EntryKind::other;
    if (status.type() != fs::file_type::regular) return EntryKind::other;
    // Without its owner's write permission (on Windows: the read-only
    // attribute) a file says that it is not to be changed.
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none
               ? EntryKind::read_only_file
               : EntryKind::regular_file;
}

}  // namespace nelvo::detail
