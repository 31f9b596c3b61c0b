// Which file a path names, and what stands where a copy is to go.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace nelvo::detail {

// Which file a path names, through any spelling or link: two paths name one
// file when their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What tells that a file is still the one read before: which file it is,
// its size, and when it was last written (in the system's own units).
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// The identity of the file at `path`; none when nothing can be found there.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// True when both paths name one existing file (through any spelling or link).
bool names_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// What stands at a path where a copy is to go.
enum class EntryKind { none, regular_file, read_only_file, other };
EntryKind entry_kind(const std::filesystem::path& path);

}  // namespace nelvo::detail

#ifdef _WIN32

// What only Windows itself tells correctly (file_identity_windows.cpp).
namespace nelvo::detail::windows {

// The file's identity: the volume's serial number and the file's index,
// whatever the spelling (\\?\C:\..., a second drive letter for the same
// folder, a share). The C runtime compares drive numbers taken from the
// spelling instead, so two spellings of one file look like two files to it.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The identity, size and time of last writing of the file that `handle` (a
// HANDLE) has open, or of the file at `path`; none when they cannot be read.
std::optional<FileState> open_file_state(void* handle);
std::optional<FileState> file_state(const std::filesystem::path& path);

}  // namespace nelvo::detail::windows

#endif
