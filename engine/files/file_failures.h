// How the file layer fails: a FileError whose text names the action, the
// path and the reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file_error.h"

namespace nelvo::detail {

// An input that cannot be opened or read: a failure of that file alone,
// which a batch records as the file's result and goes on. `reason` is the
// system's words, or ours where it has none.
class InputUnreadable : public FileError {
public:
    InputUnreadable(const std::string& what, const std::filesystem::path& path,
                    std::string_view reason)
        : FileError(what, path), reason_(reason) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// The system's words for `error` (an errno value); `fallback` when it set
// none.
std::string errno_reason(int error, std::string_view fallback);

// Throws FileError: `{action} "{path}": {reason}`.
[[noreturn]] void fail(std::string_view action, const std::filesystem::path& path,
                       std::string_view reason);
// Throws InputUnreadable.
[[noreturn]] void fail_to_read(const std::filesystem::path& path, std::string_view reason);
[[noreturn]] void fail_to_write(const std::filesystem::path& path, std::string_view reason);

}  // namespace nelvo::detail

#ifdef _WIN32

// Reasons that only Windows itself can tell, beyond what std::filesystem and
// the C runtime say correctly there (file_failures_windows.cpp).
namespace nelvo::detail::windows {

// Why no file can be written at `path`, when its name is one that Windows
// keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with
// any extension): "CON.pdf" names the console, not a file.
std::optional<std::string> reserved_name_reason(const std::filesystem::path& path);

// Why the C runtime could not create `path` (its errno), in words: beyond
// MAX_PATH, where long paths are not enabled, it says only that the path
// was not found.
std::string creation_failure_reason(int error, const std::filesystem::path& path);

// A Windows error of opening, writing or renaming onto `target`, in words.
std::string failure_reason(unsigned long error, const std::filesystem::path& target);

}  // namespace nelvo::detail::windows

#endif
