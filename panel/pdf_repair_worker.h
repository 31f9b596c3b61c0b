// Runs one batch on a thread of its own and turns what the batch reports into
// queued signals for the window.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "pdf_repair.h"

Q_DECLARE_METATYPE(nelvo::BatchResults)
Q_DECLARE_METATYPE(nelvo::PasswordRequest)
Q_DECLARE_METATYPE(nelvo::RepairResult)
Q_DECLARE_METATYPE(std::filesystem::path)

namespace nelvo {

// Converts through UTF-16, never through the local 8-bit encoding.
std::filesystem::path to_path(const QString& text);
// The text to show for a path. Never fails: on Linux, bytes of a name that
// are no valid UTF-8 show as U+FFFD, so keep the path itself for using it.
QString to_qstring(const std::filesystem::path& path);

// Serves exactly one batch: construct, connect, start, maybe stop. It has no
// parent; its owner keeps it until its thread has ended.
class PdfRepairWorker : public QThread {
    Q_OBJECT

public:
    PdfRepairWorker(const QStringList& input_paths, const QString& output_dir);
    // The paths as the platform has them, what to do with files already in
    // the output folder under a copy's name, and whether the files are only
    // checked (nothing is written).
    PdfRepairWorker(std::vector<std::filesystem::path> input_paths,
                    std::filesystem::path output_dir,
                    ExistingFiles existing = ExistingFiles::replace, bool check_only = false);
    // Destroying a QThread whose thread still runs would end the program, so
    // a worker destroyed during its batch asks it to stop and waits for the
    // file under way to be finished.
    ~PdfRepairWorker() override;

    // Asks the batch to stop before its next file. Safe at any moment, from
    // any thread, any number of times. A file that waits for its password is
    // skipped.
    void stop();

    // The answer to the last password_needed, from any thread; the batch
    // waits for it. An answer that nothing waits for is dropped. The
    // password's bytes are overwritten once the batch has taken them.
    void answer_password(PasswordAnswer answer);

    // Whether the batch only checks its files.
    bool checks_only() const { return check_only; }

signals:
    // Exactly one of these two ends every run.
    void finished_ok(nelvo::BatchResults results);
    void failed(QString msg);
    void progress(int done, int total);
    void log_message(QString line);
    // A file needs a password: the batch waits until answer_password or
    // stop is called.
    void password_needed(nelvo::PasswordRequest request);
    // A file is done, as soon as it is: before its progress, long before
    // finished_ok brings the whole batch.
    void file_done(std::filesystem::path input, nelvo::RepairResult result);
    // Within the file under way: how much of it is read, in steps of
    // FILE_PROGRESS_STEPS (0 to FILE_PROGRESS_STEPS), never the same step
    // twice in a row.
    void file_progress(int step);

public:
    // A file's reading is told in at most this many steps (and one for its
    // start), so that a file read in thousands of small pieces does not
    // flood the window's event loop with signals.
    static constexpr int FILE_PROGRESS_STEPS = 200;

protected:
    void run() override;

private:
    // Asks through password_needed and waits for the answer, on the batch's
    // thread; a stop answers "skip".
    PasswordAnswer _ask_password(const PasswordRequest& request);

    const std::vector<std::filesystem::path> input_paths;
    const std::filesystem::path output_dir;
    const ExistingFiles existing;
    const bool check_only;
    std::atomic<bool> _stop{false};
    // The one question that may wait at a time, and its answer.
    std::mutex password_mutex;
    std::condition_variable password_answered;
    bool password_asked = false;
    std::optional<PasswordAnswer> password_answer;
};

}  // namespace nelvo
