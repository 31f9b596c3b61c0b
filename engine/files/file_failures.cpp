/*
 * Words a failure and throws it: on the write side as a plain FileError, which ends a batch, on
 * the read side as InputUnreadable, which becomes that file's result.
 */
#include "file_failures.h"

#include <system_error>

#include "file_error.h"
#include "messages.h"
#include "path_text.h"

namespace nelvo::detail {

std::string errno_reason(int error, std::string_view fallback) {
    // Callers such as write_pieces clear errno first, so a stale value is not reported here.
    return error != 0 ? std::generic_category().message(error) : std::string(fallback);
}

void fail(std::string_view action, const std::filesystem::path& path, std::string_view reason) {
    throw FileError(messages::file_failure(action, path_text(path), reason), path);
}

void fail_to_read(const std::filesystem::path& path, std::string_view reason) {
    // The bare reason goes along as well, since batch_repair reports it without the sentence.
    throw InputUnreadable(messages::file_failure(messages::cannot_read, path_text(path), reason),
                          path, reason);
}

void fail_to_write(const std::filesystem::path& path, std::string_view reason) {
    fail(messages::cannot_write, path, reason);
}

}  // namespace nelvo::detail
