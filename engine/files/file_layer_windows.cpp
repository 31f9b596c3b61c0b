#include "file_layer_windows.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <string_view>
#include <system_error>

namespace nelvo::detail::windows {

namespace fs = std::filesystem;

namespace {

// True when something else holds `path` open without letting others delete
// it: asking for delete access with no sharing then fails with a sharing
// violation.
bool open_elsewhere(const fs::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Longest path that Windows takes from a program that is not long-path
// aware, or runs where long paths are not enabled (MAX_PATH, less the NUL).
constexpr std::size_t MAX_PATH_LENGTH = MAX_PATH - 1;
// Longest name of one file or folder on NTFS, FAT and exFAT.
constexpr std::size_t MAX_NAME_LENGTH = 255;

bool too_long(const fs::path& path) {
    if (fs::absolute(path).native().size() > MAX_PATH_LENGTH) return true;
    return std::any_of(path.begin(), path.end(),
                       [](const fs::path& part) { return part.native().size() > MAX_NAME_LENGTH; });
}

}  // namespace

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

std::optional<std::string> reserved_name_reason(const fs::path& path) {
    // The device names count before the first dot, and before trailing
    // spaces: "con .pdf" and "Com1.tar.gz" are devices too.
    std::wstring stem = path.filename().native();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    std::wstring upper;
    for (const wchar_t c : stem) upper += static_cast<wchar_t>(std::towupper(c));
    static constexpr std::array<std::wstring_view, 4> plain = {L"CON", L"PRN", L"AUX", L"NUL"};
    bool reserved = std::find(plain.begin(), plain.end(), upper) != plain.end();
    if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
        // COM1 to COM9 and LPT1 to LPT9, and the superscript digits 1 to 3.
        const wchar_t digit = upper[3];
        reserved = (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                   digit == L'\u00B3';
    }
    if (!reserved) return std::nullopt;
    const std::u8string name = fs::path(stem).u8string();
    return std::string(name.begin(), name.end()) +
           " is a name that Windows keeps for a device, so no file can have it; "
           "rename the input and try again";
}

bool set_hidden(const fs::path& path, bool hidden) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                                : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    return wanted == attributes || SetFileAttributesW(path.c_str(), wanted) != 0;
}

unsigned long move_file(const fs::path& from, const fs::path& to, bool replace) {
    // No MOVEFILE_COPY_ALLOWED: the temporary file lies beside its target,
    // and a copy in place of a rename could leave half a file there.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(from.c_str(), to.c_str(), flags) ? 0 : GetLastError();
}

std::string creation_failure_reason(int error, const fs::path& path) {
    if ((error == ENOENT || error == EINVAL || error == ENAMETOOLONG) && too_long(path)) {
        return "the name is too long for Windows";
    }
    return error != 0 ? std::generic_category().message(error) : "the file could not be created";
}

std::string failure_reason(unsigned long error, const fs::path& target) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return "the file is open in another program; close it there and try again";
        case ERROR_ACCESS_DENIED:
            if (open_elsewhere(target)) {
                return "the file is open in another program; close it there and try again";
            }
            if (const DWORD attributes = GetFileAttributesW(target.c_str());
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                return "the file is read-only";
            }
            return "access is denied";
        case ERROR_FILENAME_EXCED_RANGE:
            return "the name is too long for Windows";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            if (too_long(target)) return "the name is too long for Windows";
            if (const auto reserved = reserved_name_reason(target)) return *reserved;
            if (error == ERROR_FILE_NOT_FOUND) break;
            return error == ERROR_PATH_NOT_FOUND
                       ? "the folder does not exist"
                       : "the name is not allowed on Windows (it holds one of \\ / : * ? \" < > | "
                         "or ends in a dot or a space)";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        case ERROR_NOT_READY:
            return "the drive is not ready";
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return "a file of that name is there already";
        default:
            break;
    }
    return std::system_category().message(static_cast<int>(error));
}

}  // namespace nelvo::detail::windows

#endif
