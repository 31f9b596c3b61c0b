#include <string>
#include <utility>

#include "atomic_write.h"
#include "check_lines.h"
#include "file_failures.h"
#include "freed_memory.h"
#include "output_names.h"
#include "password_session.h"
#include "pdf_repair.h"
#include "report_lines.h"
#include "unfinished_copies.h"

namespace nelvo {

namespace {

RepairResult unreadable(const detail::InputUnreadable& error) {
    Figures figures;
    // The note ends the sentence itself; Windows' own words end in a full
    // stop and a line end.
    std::string reason = error.reason();
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' ||
                               reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    figures.system_reason = std::move(reason);
    return {unrepaired(Reason::input_unreadable, std::move(figures)), std::nullopt};
}

// A batch that only checks its files: the calls come as a repair's do.
BatchResults check_batch(const std::vector<std::filesystem::path>& input_paths,
                         const ProgressCallback& progress_callback, const StopFlag& stop_flag,
                         const LogSink& log, const BatchOptions& options) {
    BatchResults results;
    const int total = static_cast<int>(input_paths.size());
    detail::PasswordSession session(options.passwords);
    for (int i = 0; i < total; ++i) {
        if (stop_flag && stop_flag()) return results;
        const std::filesystem::path& input = input_paths[static_cast<std::size_t>(i)];
        if (log) log(report::file_check_line(input));
        RepairResult result;
        try {
            result = detail::check_file(input, log, &session, options.file_progress);
        } catch (const detail::InputUnreadable& error) {
            result = unreadable(error);
        }
        results.emplace_back(input, std::move(result));
        if (options.file_done) options.file_done(results.back().first, results.back().second);
        if (progress_callback) progress_callback(i + 1, total);
    }
    return results;
}

}  // namespace

void check_output_folder(const std::filesystem::path& output_dir) {
    detail::check_folder_writable(output_dir);
}

ExistingCopies find_existing_copies(const std::vector<std::filesystem::path>& input_paths,
                                    const std::filesystem::path& output_dir) {
    ExistingCopies found;
    detail::plan_copies(input_paths, output_dir, ExistingFiles::replace, &found);
    return found;
}

BatchResults batch_repair(const std::vector<std::filesystem::path>& input_paths,
                          const std::filesystem::path& output_dir,
                          const ProgressCallback& progress_callback, const StopFlag& stop_flag,
                          const LogSink& log, ExistingFiles existing,
                          const PasswordSource& passwords) {
    BatchOptions options;
    options.existing = existing;
    options.passwords = passwords;
    return batch_repair(input_paths, output_dir, progress_callback, stop_flag, log, options);
}

BatchResults batch_repair(const std::vector<std::filesystem::path>& input_paths,
                          const std::filesystem::path& output_dir,
                          const ProgressCallback& progress_callback, const StopFlag& stop_flag,
                          const LogSink& log, const BatchOptions& options) {
    BatchResults results;
    if (input_paths.empty()) return results;
    detail::return_large_blocks_when_freed();
    if (options.check_only)
        return check_batch(input_paths, progress_callback, stop_flag, log, options);
    // Planned whole before the first file, against every input: a copy
    // written early must not land on an input that a later file reads.
    const std::vector<detail::PlannedCopy> copies =
        detail::plan_copies(input_paths, output_dir, options.existing);
    const int total = static_cast<int>(input_paths.size());
    // Kept for the batch alone.
    detail::PasswordSession session(options.passwords);
    for (int i = 0; i < total; ++i) {
        if (stop_flag && stop_flag()) return results;
        if (i == 0) {
            // A folder that takes no copy fails the batch before any file is
            // begun, not after the first one has been read.
            check_output_folder(output_dir);
            // What a killed run left behind goes once this batch writes there.
            detail::remove_abandoned_copies(output_dir);
        }
        const std::size_t k = static_cast<std::size_t>(i);
        const std::filesystem::path& input = input_paths[k];
        if (log) log(report::file_start_line(input));
        RepairResult result;
        try {
            result = detail::repair_into(input, copies[k], log, &session, options.file_progress);
        } catch (const detail::InputUnreadable& error) {
            result = unreadable(error);
        } catch (const BatchFailed&) {
            throw;
        } catch (const FileError& error) {
            // The output side: the batch cannot go on, but what it did so far
            // goes with the failure.
            throw BatchFailed(error, std::move(results));
        }
        results.emplace_back(input, std::move(result));
        if (options.file_done) options.file_done(results.back().first, results.back().second);
        if (progress_callback) progress_callback(i + 1, total);
    }
    return results;
}

}  // namespace nelvo
