#include "cli_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch_report.h"
#include "cli_arguments.h"
#include "interrupt.h"
#include "password_source.h"
#include "pdf_repair.h"
#include "report_lines.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nelvo::cli {

namespace {

// Whole lines, each flushed at once, from any thread: the batch's lines and
// "Stopping..." come from two threads and must not mix within a line. Once a
// stream cannot be written (standard output piped into a program that has
// ended), nothing more goes to it, and the batch goes on.
class LineOutput {
public:
    void out(const std::string& line) { write(stdout, line, out_gone_); }
    void err(const std::string& line) { write(stderr, line, err_gone_); }

private:
    void write(std::FILE* stream, const std::string& line, bool& gone) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (gone) return;
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fputc('\n', stream);
        if (std::fflush(stream) != 0 || std::ferror(stream)) gone = true;
    }

    std::mutex mutex_;
    bool out_gone_ = false;
    bool err_gone_ = false;
};

// How often the main thread looks for a Ctrl-C while the batch runs: often
// enough that "Stopping..." appears at once to a person.
constexpr std::chrono::milliseconds INTERRUPT_POLL{50};

int repair(const CliRequest& request, LineOutput& output) {
    const std::vector<std::filesystem::path>& inputs = request.files;
    const std::filesystem::path& output_dir = request.output_dir;
    const bool json = request.json;

    // With --json, standard output holds the JSON Lines alone: the lines of
    // the batch's progress are left out, and notices go to standard error.
    const auto notice = [&](const std::string& line) {
        if (json) {
            output.err(line);
        } else {
            output.out(line);
        }
    };
    // The files finished so far, whatever ends the batch.
    BatchResults done;
    // After a failure: the error, the copies already written, and with
    // --json the summary that says how the batch ended.
    const auto failed = [&](const std::string& message) {
        output.err(report::error_line(message));
        if (!done.empty()) output.err(report::copies_written_line(done));
        if (json) output.out(report::summary_json(done, {inputs.size(), message}));
        return EXIT_USAGE_OR_FILE_ERROR;
    };

    // A wrong password from the file is asked again only on a terminal.
    CliPasswords passwords(
        Terminal::open(), interrupt_requested,
        [&](const std::filesystem::path& file) { notice(file_password_not_right_line(file)); });
    // Read before the batch starts, so that a password file that cannot be
    // read stops the program before any file is begun; so does an output
    // folder that cannot take a copy.
    try {
        if (request.password_file) passwords.read_password_file(*request.password_file);
        check_output_folder(output_dir);
    } catch (const std::exception& error) {
        return failed(error.what());
    }

    if (!json) output.out(report::batch_start_line(inputs.size()));

    // "Stopping..." is printed once, by whichever sees the signal first: the
    // main thread while a file is under way, or the batch when it asks
    // whether to go on. The file under way is finished, so no copy is cut
    // short; a second signal ends the process (see interrupt.h).
    std::atomic<bool> announced{false};
    const auto announce_stop = [&] {
        if (!announced.exchange(true)) notice(report::stopping_line());
    };
    const StopFlag stop_flag = [&] {
        if (!interrupt_requested()) return false;
        announce_stop();
        return true;
    };
    LogSink log;
    if (!json) log = [&](const std::string& line) { output.out(line); };

    // Each file's line as soon as it is done, on the batch's thread; `done`
    // is read again only once the batch has ended.
    const std::vector<bool> shared = report::shared_base_names(inputs);
    BatchOptions options;
    options.existing = request.existing;
    options.passwords = passwords.source();
    options.file_done = [&](const std::filesystem::path& input, const RepairResult& result) {
        const bool shares_name = shared[done.size()];
        done.emplace_back(input, result);
        output.out(json ? report::file_json(input, result)
                        : report::result_line(input, result, shares_name));
    };

    BatchResults results;
    try {
        const InterruptGuard guard;
        std::future<BatchResults> batch = std::async(std::launch::async, [&] {
            return batch_repair(inputs, output_dir, {}, stop_flag, log, options);
        });
        while (batch.wait_for(INTERRUPT_POLL) != std::future_status::ready) {
            if (interrupt_requested()) announce_stop();
        }
        // A Ctrl-C during the last file is answered too, though the batch
        // then completes.
        if (interrupt_requested()) announce_stop();
        results = batch.get();
    } catch (const std::exception& error) {
        return failed(error.what());
    }

    bool all_repaired = results.size() == inputs.size();
    for (const auto& pair : results) all_repaired = all_repaired && pair.second.repaired();
    if (json) {
        output.out(report::summary_json(results, {inputs.size(), std::nullopt}));
    } else {
        output.out(report::summary_line(results));
        if (results.size() < inputs.size()) {
            output.out(report::not_started_line(inputs.size() - results.size()));
        }
    }
    return all_repaired ? EXIT_ALL_REPAIRED : EXIT_SOME_NOT_REPAIRED;
}

}  // namespace

int run(const std::vector<NativeArgument>& arguments) {
#ifdef _WIN32
    // The lines are UTF-8; so shall the console read them.
    SetConsoleOutputCP(CP_UTF8);
#endif
    ignore_broken_pipes();
    LineOutput output;
    const CliRequest request = parse_arguments(arguments);
    switch (request.kind) {
        case CliRequest::Kind::Help:
            output.out(request.text);
            return EXIT_ALL_REPAIRED;
        case CliRequest::Kind::Version:
            output.out(std::string(PROGRAM_NAME) + " " + NELVO_VERSION);
            return EXIT_ALL_REPAIRED;
        case CliRequest::Kind::UsageError:
            output.err(report::error_line(request.text));
            output.err(usage_hint());
            return EXIT_USAGE_OR_FILE_ERROR;
        case CliRequest::Kind::Repair:
            break;
    }
    return repair(request, output);
}

}  // namespace nelvo::cli
