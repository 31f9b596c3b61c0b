#include "pdf_repair_worker.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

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
    const LogSink log = [this](const std::string& line) {
        emit log_message(QString::fromStdString(line));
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
    options.file_done = [this, &last_step](const std::filesystem::path& input,
                                           const RepairResult& result) {
        last_step = -1;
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
        emit finished_ok(std::move(results));
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
    } catch (...) {
        emit failed(QStringLiteral("unexpected failure"));
    }
}

}  // namespace nelvo
