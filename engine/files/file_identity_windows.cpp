#include "file_identity.h"

#ifdef _WIN32

#include <windows.h>

namespace nelvo::detail::windows {

namespace fs = std::filesystem;

std::optional<FileState> open_file_state(void* handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileState{
        FileIdentity{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime)};
}

std::optional<FileState> file_state(const fs::path& path) {
    // No access asked for, every sharing allowed: only what the system knows
    // of the file is read, and a file open in another program still tells
    // it. A folder needs FILE_FLAG_BACKUP_SEMANTICS to be opened at all.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto state = open_file_state(handle);
    CloseHandle(handle);
    return state;
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
    const auto state = file_state(path);
    if (!state) return std::nullopt;
    return state->identity;
}

}  // namespace nelvo::detail::windows

#endif
