#include "pdf_repair_worker.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check_lines.h"
#include "log_lines.h"
#include "messages.h"
#include "report_lines.h"
#include "secret_text.h"

namespace nelvo {

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

QString to_qstring(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    // A conversion through std::filesystem would throw on invalid UTF-8.
    return QString::fromUtf8(path.native());
#endif
}

namespace {

std::vector<std::filesystem::path> to_paths(const QStringList& texts) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) paths.push_back(to_path(text));
    return paths;
}

}  // namespace

PdfRepairWorker::PdfRepairWorker(const QStringList& input_paths, const QString& output_dir)
    : PdfRepairWorker(to_paths(input_paths), to_path(output_dir)) {}

PdfRepairWorker::PdfRepairWorker(std::vector<std::filesystem::path> input_paths,
                                 std::filesystem::path output_dir, ExistingFiles existing,
                                 bool check_only)
    : QThread(nullptr),
      input_paths(std::move(input_paths)),
      output_dir(std::move(output_dir)),
      existing(existing),
      check_only(check_only) {
    qRegisterMetaType<nelvo::BatchResults>();
    qRegisterMetaType<nelvo::PasswordRequest>();
    qRegisterMetaType<nelvo::RepairResult>();
    qRegisterMetaType<std::filesystem::path>();
}

PdfRepairWorker::~PdfRepairWorker() {
    stop();
    wait();
}

void PdfRepairWorker::stop() {
    _stop.store(true);
    // Taken and let go, so that a batch between looking at the flag and
    // waiting is already waiting when it is woken.
    { const std::lock_guard lock(password_mutex); }
    password_answered.notify_all();
}

void PdfRepairWorker::answer_password(PasswordAnswer answer) {
    {
        const std::lock_guard lock(password_mutex);
        if (password_asked && !password_answer) {
            password_answer = std::move(answer);
            // The bytes a move of a short string leaves behind.
            if (answer.password) wipe(*answer.password);
            password_answered.notify_all();
            return;
        }
    }
    if (answer.password) wipe(*answer.password);
}

PasswordAnswer PdfRepairWorker::_ask_password(const PasswordRequest& request) {
    {
        const std::lock_guard lock(password_mutex);
        password_asked = true;
        password_answer.reset();
    }
    if (!_stop.load()) emit password_needed(request);
    std::unique_lock lock(password_mutex);
    password_answered.wait(lock, [this] { return password_answer || _stop.load(); });
    password_asked = false;
    PasswordAnswer answer;
    if (password_answer) {
        answer = std::move(*password_answer);
        if (password_answer->password) wipe(*password_answer->password);
        password_answer.reset();
    }
    // A stop skips the file whatever the answer, and no later file starts.
    if (_stop.load() && answer.password) {
        wipe(*answer.password);
        answer = {};
    }
    // One object returned, so it is built in the caller's place, not moved.
    return answer;
}

void PdfRepairWorker::run() {
    // The engine's lines, in the user's language. A file's first line is
    // known from its input; the line of its objects and root waits for the
    // file's outcome, whose figures it tells, and a line that is not known
    // so goes out as the engine wrote it.
    std::size_t under_way = 0;  // the file whose lines come
    std::optional<std::string> held;
    const auto release_held = [this, &held](const RepairResult* result) {
        if (!held) return;
        const bool known =
            result != nullptr && result->has_copy() && *held == messages::root_found_line(*result);
        emit log_message(known ? log_lines::root_found(*result) : QString::fromStdString(*held));
        held.reset();
    };
    const LogSink log = [&](const std::string& line) {
        if (under_way < input_paths.size()) {
            const std::filesystem::path& input = input_paths[under_way];
            if (line ==
                (check_only ? report::file_check_line(input) : report::file_start_line(input))) {
                release_held(nullptr);
                emit log_message(log_lines::file_start(input, check_only));
                return;
            }
        }
        release_held(nullptr);
        held = line;
    };
    const ProgressCallback on_progress = [this](int done, int total) {
        emit progress(done, total);
    };
    const StopFlag stop_flag = [this] { return _stop.load(); };
    const PasswordSource passwords = [this](const PasswordRequest& request) {
        return _ask_password(request);
    };
    BatchOptions options;
    options.existing = existing;
    options.passwords = passwords;
    options.check_only = check_only;
    // The step last told, on the batch's thread only; a new file starts
    // again from nothing.
    int last_step = -1;
    options.file_done = [&](const std::filesystem::path& input, const RepairResult& result) {
        last_step = -1;
        release_held(&result);
        ++under_way;
        emit file_done(input, result);
    };
    options.file_progress = [this, &last_step](std::uint64_t done, std::uint64_t total) {
        // In floating point: bytes times steps could pass 64 bits.
        const double share =
            total == 0 ? 1.0
                       : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        const int step = static_cast<int>(share * FILE_PROGRESS_STEPS);
        if (step == last_step) return;
        last_step = step;
        emit file_progress(step);
    };
    // Everything that can fail is inside the try: no failure may leave run.
    try {
        BatchResults results =
            batch_repair(input_paths, output_dir, on_progress, stop_flag, log, options);
        release_held(nullptr);
        emit finished_ok(std::move(results));
    } catch (const std::exception& error) {
        release_held(nullptr);
        emit failed(QString::fromUtf8(error.what()));
    } catch (...) {
        release_held(nullptr);
        emit failed(QStringLiteral("unexpected failure"));
    }
}

}  // namespace nelvo
