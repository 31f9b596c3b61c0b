// What the program says when the file system fails it: the sentence that
// names the action and the path, and the reasons it gives. Plain ASCII.
#pragma once

#include <string>
#include <string_view>

namespace nelvo::messages {

// `{action} "{path}": {reason}`, the text of every failure of the file
// system. `path` is the path's text as messages show it.
std::string file_failure(std::string_view action, std::string_view path, std::string_view reason);

// The actions.
extern const std::string_view cannot_read;
extern const std::string_view cannot_write;
extern const std::string_view cannot_create_folder;

// Why an input is not read.
extern const std::string_view folder_reason;
extern const std::string_view not_regular_file_reason;
// When the system gives no reason of its own.
extern const std::string_view not_opened_reason;
extern const std::string_view size_unknown_reason;
extern const std::string_view not_read_reason;

// Why a copy is not written (the last four: when the system gives no reason
// of its own).
extern const std::string_view appeared_meanwhile_reason;
extern const std::string_view not_created_reason;
extern const std::string_view not_written_reason;
extern const std::string_view permissions_not_set_reason;
extern const std::string_view not_flushed_reason;
// `drive` is the drive's name, as "X:".
std::string missing_drive_reason(std::string_view drive);

// What Windows' own errors mean for a file; `name` is the file's name
// without its extension.
std::string reserved_name_reason(std::string_view name);
extern const std::string_view too_long_for_windows_reason;
extern const std::string_view open_elsewhere_reason;
extern const std::string_view read_only_reason;
extern const std::string_view access_denied_reason;
extern const std::string_view folder_missing_reason;
extern const std::string_view name_not_allowed_reason;
extern const std::string_view disk_full_reason;
extern const std::string_view write_protected_reason;
extern const std::string_view drive_not_ready_reason;
extern const std::string_view name_taken_reason;

}  // namespace nelvo::messages
