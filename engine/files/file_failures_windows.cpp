#include "file_failures.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <string_view>
#include <system_error>

#include "messages.h"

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
    return messages::reserved_name_reason(std::string(name.begin(), name.end()));
}

std::string creation_failure_reason(int error, const fs::path& path) {
    if ((error == ENOENT || error == EINVAL || error == ENAMETOOLONG) && too_long(path)) {
        return std::string(messages::too_long_for_windows_reason);
    }
    return errno_reason(error, messages::not_created_reason);
}

std::string failure_reason(unsigned long error, const fs::path& target) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return std::string(messages::open_elsewhere_reason);
        case ERROR_ACCESS_DENIED:
            if (open_elsewhere(target)) return std::string(messages::open_elsewhere_reason);
            if (const DWORD attributes = GetFileAttributesW(target.c_str());
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                return std::string(messages::read_only_reason);
            }
            return std::string(messages::access_denied_reason);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::string(messages::too_long_for_windows_reason);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            if (too_long(target)) return std::string(messages::too_long_for_windows_reason);
            if (const auto reserved = reserved_name_reason(target)) return *reserved;
            if (error == ERROR_FILE_NOT_FOUND) break;
            return std::string(error == ERROR_PATH_NOT_FOUND ? messages::folder_missing_reason
                                                             : messages::name_not_allowed_reason);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::string(messages::disk_full_reason);
        case ERROR_WRITE_PROTECT:
            return std::string(messages::write_protected_reason);
        case ERROR_NOT_READY:
            return std::string(messages::drive_not_ready_reason);
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return std::string(messages::name_taken_reason);
        default:
            break;
    }
    return std::system_category().message(static_cast<int>(error));
}

}  // namespace nelvo::detail::windows

#endif
