/*
 * Holds the wording for failures of the file system as plain text. A caller picks an action and a
 * reason from the constants, or builds a reason that names a drive or a file, and file_failure
 * joins them around the quoted path. The reasons are fragments that start in lower case and have
 * no full stop, because they follow a colon.
 */
#include "file_reasons.h"

namespace nelvo::messages {

// The path is put between the quotes as given, without escaping. For example "Cannot read",
// "a.pdf" and "access is denied" give: Cannot read "a.pdf": access is denied.
std::string file_failure(std::string_view action, std::string_view path, std::string_view reason) {
    std::string text(action);
    text += " \"";
    text += path;
    text += "\": ";
    text += reason;
    return text;
}

// constexpr alone would make these names local to this file. The extern declarations in the
// header, included first, give them external linkage, so that include has to stay.
constexpr std::string_view cannot_read = "Cannot read";
constexpr std::string_view cannot_write = "Cannot write";
constexpr std::string_view cannot_create_folder = "Cannot create the folder";

constexpr std::string_view folder_reason = "it is a folder, not a file";
constexpr std::string_view not_regular_file_reason =
    "it is not a regular file (a device, a pipe or a socket), so it is not read";
constexpr std::string_view not_opened_reason = "the file could not be opened";
constexpr std::string_view size_unknown_reason = "its size is unknown";
constexpr std::string_view not_read_reason = "the file could not be read";

constexpr std::string_view appeared_meanwhile_reason =
    "a file of that name appeared there meanwhile, and it is not replaced";
constexpr std::string_view not_created_reason = "the file could not be created";
constexpr std::string_view not_written_reason = "the copy could not be written";
constexpr std::string_view permissions_not_set_reason = "its permissions could not be set";
constexpr std::string_view not_flushed_reason = "the copy could not be flushed to the disk";

// The drive brings its own colon: "X:" gives "the drive X: does not exist".
std::string missing_drive_reason(std::string_view drive) {
    return "the drive " + std::string(drive) + " does not exist";
}

std::string reserved_name_reason(std::string_view name) {
    return std::string(name) +
           " is a name that Windows keeps for a device, so no file can have it; "
           "rename the input and try again";
}

constexpr std::string_view too_long_for_windows_reason = "the name is too long for Windows";
constexpr std::string_view open_elsewhere_reason =
    "the file is open in another program; close it there and try again";
constexpr std::string_view read_only_reason = "the file is read-only";
constexpr std::string_view access_denied_reason = "access is denied";
constexpr std::string_view folder_missing_reason = "the folder does not exist";
constexpr std::string_view name_not_allowed_reason =
    "the name is not allowed on Windows (it holds one of \\ / : * ? \" < > | "
    "or ends in a dot or a space)";
constexpr std::string_view disk_full_reason = "the disk is full";
constexpr std::string_view write_protected_reason = "the disk is write-protected";
constexpr std::string_view drive_not_ready_reason = "the drive is not ready";
constexpr std::string_view name_taken_reason = "a file of that name is there already";

}  // namespace nelvo::messages
