// What the file layer asks of Windows itself, beyond what std::filesystem
// and the C runtime say correctly there. Compiled on Windows only.
#pragma once

#ifdef _WIN32

#include <filesystem>
#include <optional>
#include <string>

#include "file_layer.h"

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

// Why no file can be written at `path`, when its name is one that Windows
// keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with
// any extension): "CON.pdf" names the console, not a file.
std::optional<std::string> reserved_name_reason(const std::filesystem::path& path);

// Gives a file the hidden attribute, or takes it away; false on failure.
bool set_hidden(const std::filesystem::path& path, bool hidden);

// Renames `from` to `to`, replacing a file at `to` when `replace`; 0 on
// success, otherwise the Windows error.
unsigned long move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool replace);

// Why the C runtime could not create `path` (its errno), in words: beyond
// MAX_PATH, where long paths are not enabled, it says only that the path
// was not found.
std::string creation_failure_reason(int error, const std::filesystem::path& path);

// A Windows error of writing or renaming onto `target`, in words.
std::string failure_reason(unsigned long error, const std::filesystem::path& target);

}  // namespace nelvo::detail::windows

#endif
