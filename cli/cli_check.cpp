/*
 * Runs the batch engine in check-only mode on a second thread while the calling thread polls for a
 * stop signal. Both threads can notice the signal, so they share one flag that lets the stop
 * notice out once. Result lines go out as files finish; the summary and exit status follow once
 * the batch has ended.
 */
#include "cli_check.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>

#include "check_lines.h"
#include "cli_run.h"
#include "interrupt.h"
#include "password_source.h"
#include "pdf_repair.h"
#include "report_lines.h"

namespace nelvo::cli {

namespace {

// How often the main thread looks for a Ctrl-C while the files are checked:
// often enough that "Stopping..." appears at once to a person.
constexpr std::chrono::milliseconds INTERRUPT_POLL{50};

}  // namespace

int check(const CliRequest& request, const std::function<void(const std::string&)>& out,
          const std::function<void(const std::string&)>& err) {
    // Must outlive the batch, because the source handed to the options below calls back into this
    // object.
    CliPasswords passwords(
        Terminal::open(), interrupt_requested,
        [&](const std::filesystem::path& file) { out(file_password_not_right_line(file)); });
    try {
        if (request.password_file) passwords.read_password_file(*request.password_file);
    } catch (const std::exception& error) {
        err(report::error_line(error.what()));
        return EXIT_USAGE_OR_FILE_ERROR;
    }

    out(report::check_start_line(request.files.size()));
    std::atomic<bool> announced{false};
    const auto announce_stop = [&] {
        // The exchange returns the old value, so only the first of the two threads to get here
        // prints.
        if (!announced.exchange(true)) out(report::stopping_line());
    };
    const StopFlag stop_flag = [&] {
        if (!interrupt_requested()) return false;
        announce_stop();
        return true;
    };
    BatchOptions options;
    options.check_only = true;
    options.passwords = passwords.source();
    // Each file's line as soon as it is checked.
    options.file_done = [&](const std::filesystem::path& input, const RepairResult& result) {
        out(report::check_line(input, result));
    };

    BatchResults results;
    try {
        // Declared before the future and so destroyed after it: the handlers stay in place until
        // the batch thread has ended.
        const InterruptGuard guard;
        std::future<BatchResults> batch = std::async(std::launch::async, [&] {
            return batch_repair(request.files, {}, {}, stop_flag, {}, options);
        });
        while (batch.wait_for(INTERRUPT_POLL) != std::future_status::ready) {
            if (interrupt_requested()) announce_stop();
        }
        if (interrupt_requested()) announce_stop();
        // Rethrows here whatever the batch threw, which the catch below turns into exit status 2.
        results = batch.get();
    } catch (const std::exception& error) {
        err(report::error_line(error.what()));
        return EXIT_USAGE_OR_FILE_ERROR;
    }

    out(report::check_summary_line(results));
    // With 3 results for 5 files the status is 1, even if those 3 are undamaged.
    bool none_damaged = results.size() == request.files.size();
    for (const auto& [input, result] : results) none_damaged = none_damaged && result.undamaged();
    return none_damaged ? EXIT_NONE_DAMAGED : EXIT_SOME_DAMAGED;
}

}  // namespace nelvo::cli
