#include "check_lines.h"
#include "output_names.h"
#include "password_session.h"
#include "pdf_repair.h"
#include "report_lines.h"
#include "unfinished_copies.h"

namespace nelvo {

namespace {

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
            result = detail::check_file(input, log, &session);
        } catch (const FileError&) {
            // Nothing is written, so a failure can only be this input's: it
            // is that file's result, and the next file follows.
            result.summary = Summary::input_unreadable;
        }
        results.emplace_back(input, std::move(result));
        if (options.file_done) options.file_done(results.back().first, results.back().second);
        if (progress_callback) progress_callback(i + 1, total);
    }
    return results;
}

}  // namespace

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
        // What a killed run left behind goes once this batch writes there.
        if (i == 0) detail::remove_abandoned_copies(output_dir);
        const std::size_t k = static_cast<std::size_t>(i);
        const std::filesystem::path& input = input_paths[k];
        if (log) log(report::file_start_line(input));
        results.emplace_back(input, detail::repair_into(input, copies[k], log, &session));
        if (options.file_done) options.file_done(results.back().first, results.back().second);
        if (progress_callback) progress_callback(i + 1, total);
    }
    return results;
}

}  // namespace nelvo
