// The temporary files that copies are written into until they are complete:
// their names, the clean-up of those that killed runs left, and their removal
// by a signal handler that ends the process.
#pragma once

#include <filesystem>
#include <functional>

namespace nelvo::detail {

// A new name for the temporary file of a copy to `path`, beside it.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// Removes the temporary files that runs of this program left in `folder`
// when they were killed while writing a copy: those whose process has gone.
// Files of running processes, and everything else, stay. Never fails.
void remove_abandoned_copies(const std::filesystem::path& folder);

// Async-signal-safe: removes the temporary file of the copy being written
// now, if there is one, and lets no further one be created: a writer about
// to create one waits for the process to end instead. For a signal handler
// that ends the process at once, on whichever thread it runs; a copy being
// created meanwhile is waited for (a moment) and removed too.
void remove_unfinished_copy_now() noexcept;

// The temporary file of the copy being written, known to
// remove_unfinished_copy_now from its creation until this goes. The program
// writes one copy at a time.
class UnfinishedCopy {
public:
    UnfinishedCopy() = default;
    ~UnfinishedCopy();
    UnfinishedCopy(const UnfinishedCopy&) = delete;
    UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;

    // Creates the temporary file at `path` with `open_file`, which returns its
    // descriptor (negative, with errno set, when it could not), in such a
    // way that a signal handler running meanwhile either finds the file to
    // remove or sees no file being created. Returns what `open_file` returned.
    int create(const std::filesystem::path& path, const std::function<int()>& open_file);
};

}  // namespace nelvo::detail
