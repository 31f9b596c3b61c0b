// Nelvo PDF Repair: the repair engine's public interface.
//
// The engine rebuilds the index of a damaged PDF: it scans the raw bytes for
// object headers, chooses the document root and writes a separate repaired
// copy (the input's bytes untouched, plus a new cross-reference section and
// trailer). It knows nothing of any user interface: it reports through the
// optional callables it is given, its return values and the errors it lets
// pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_error.h"
#include "outcome.h"

namespace nelvo {

// The outcome for one input file, and where its copy went.
struct RepairResult : RepairOutcome {
    // The path of the copy written; absent when nothing was written.
    std::optional<std::filesystem::path> output_path;
    // The input's size when it was opened; 0 when it could not be.
    std::uint64_t input_bytes = 0;

    friend bool operator==(const RepairResult&, const RepairResult&) = default;
};

// One line of log text (UTF-8, no line end).
using LogSink = std::function<void(const std::string& line)>;
// Files done (counted from 1) and files total, after each completed file.
using ProgressCallback = std::function<void(int done, int total)>;
// Asked before each file; true stops the batch before that file.
using StopFlag = std::function<bool()>;

// A file that needs a password asks for one: once for each try, at most
// three times a file. `attempt` counts from 1; a later attempt follows a
// password that was not right.
struct PasswordRequest {
    std::filesystem::path file;
    int attempt = 1;
};
// The password (UTF-8), or none to skip the file. With `for_remaining_files`,
// a batch tries it first on each later file that needs a password, before it
// asks again.
struct PasswordAnswer {
    std::optional<std::string> password;
    bool for_remaining_files = false;
};
using PasswordSource = std::function<PasswordAnswer(const PasswordRequest& request)>;

// One pair per processed file, in input order.
using BatchResults = std::vector<std::pair<std::filesystem::path, RepairResult>>;

// A file is done: its input path and its result, as the batch's results will
// hold them, as soon as the file is finished.
using FileDoneCallback =
    std::function<void(const std::filesystem::path& input, const RepairResult& result)>;
// Within the file under way: bytes of it read so far, and its size.
using FileProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Repairs one file into `output_path`. A file that cannot be repaired gives a
// result whose outcome is Outcome::not_repaired, with one reason saying why;
// nothing is then written. So it is when the file is too large for the memory available,
// when it changed while it was being repaired (its size, its time of last
// change, or the file at its path), or when a read-only file stands at
// `output_path` (a writable one is replaced). The input is read in pieces
// and never held whole. Failures of the file system throw FileError. A file
// protected by a password asks `passwords` for it, when given.
RepairResult repair_pdf(const std::filesystem::path& input_path,
                        const std::filesystem::path& output_path, const LogSink& log = {},
                        const PasswordSource& passwords = {});

// What a batch does when a file is already in the output folder under the
// name that a copy would get (other than an input of the batch, which is
// never written).
enum class ExistingFiles {
    replace,    // the copy replaces it, unless it is read-only: then that copy fails
    keep_both,  // the copy gets the next free "{stem} ({k}){extension}"
};

// The files already in the output folder that a batch with
// ExistingFiles::replace would meet under its copies' names.
struct ExistingCopies {
    std::size_t replaced = 0;   // would be replaced
    std::size_t read_only = 0;  // read-only: never replaced, so those copies would fail
};
ExistingCopies find_existing_copies(const std::vector<std::filesystem::path>& input_paths,
                                    const std::filesystem::path& output_dir);

// Makes sure that copies can be written into `output_dir`: creates it with
// its missing parents, creates a file in it and removes that file again.
// The folders it made are removed again too, so nothing is left. Throws
// FileError naming the folder and the reason.
void check_output_folder(const std::filesystem::path& output_dir);

// A batch ended by a failure of the output side (a folder that cannot be
// created or written, a full disk): the FileError, with the results of the
// files finished before it, whose copies stay in the output folder.
class BatchFailed : public FileError {
public:
    BatchFailed(const FileError& error, BatchResults results)
        : FileError(error.what(), error.path()), results_(std::move(results)) {}
    const BatchResults& results() const noexcept { return results_; }

private:
    BatchResults results_;
};

// Repairs the files one after another into `output_dir`. Every copy's name
// is chosen before the first file is started: a copy never goes onto an
// input of the batch or onto an earlier copy (it gets the next free
// "{stem} ({k}){extension}" instead). The output folder is checked
// (check_output_folder) before the first file. An input that cannot be
// opened or read is that file's result (Reason::input_unreadable), and the
// next file follows. A failure of the output side throws BatchFailed; what a
// callable throws passes unchanged; either way nothing is returned.
BatchResults batch_repair(const std::vector<std::filesystem::path>& input_paths,
                          const std::filesystem::path& output_dir,
                          const ProgressCallback& progress_callback = {},
                          const StopFlag& stop_flag = {}, const LogSink& log = {},
                          ExistingFiles existing = ExistingFiles::replace,
                          const PasswordSource& passwords = {});

// What a batch does besides repairing its files; every callable is optional.
struct BatchOptions {
    ExistingFiles existing = ExistingFiles::replace;
    PasswordSource passwords;
    // Told of each file as soon as it is done, before the batch's progress
    // callback.
    FileDoneCallback file_done;
    // Told while a file is read, so that a front end can show progress
    // within one large file: on the batch's thread, as the scan reads on
    // (every few MiB at most) and once more, with (size, size), when the file
    // has been read.
    FileProgressCallback file_progress;
    // Each file is checked and its result says what a repair would do and
    // keep; nothing is written.
    bool check_only = false;
};
BatchResults batch_repair(const std::vector<std::filesystem::path>& input_paths,
                          const std::filesystem::path& output_dir,
                          const ProgressCallback& progress_callback, const StopFlag& stop_flag,
                          const LogSink& log, const BatchOptions& options);

}  // namespace nelvo
