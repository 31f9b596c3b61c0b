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
    // The paths as the platform has them, and what to do with files already
    // in the output folder under a copy's name.
    PdfRepairWorker(std::vector<std::filesystem::path> input_paths,
                    std::filesystem::path output_dir,
                    ExistingFiles existing = ExistingFiles::replace);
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

signals:
    // Exactly one of these two ends every run.
    void finished_ok(nelvo::BatchResults results);
    void failed(QString msg);
    void progress(int done, int total);
    void log_message(QString line);
    // A file needs a password: the batch waits until answer_password or
    // stop is called.
    void password_needed(nelvo::PasswordRequest request);

protected:
    void run() override;

private:
    // Asks through password_needed and waits for the answer, on the batch's
    // thread; a stop answers "skip".
    PasswordAnswer _ask_password(const PasswordRequest& request);

    const std::vector<std::filesystem::path> input_paths;
    const std::filesystem::path output_dir;
    const ExistingFiles existing;
    std::atomic<bool> _stop{false};
    // The one question that may wait at a time, and its answer.
    std::mutex password_mutex;
    std::condition_variable password_answered;
    bool password_asked = false;
    std::optional<PasswordAnswer> password_answer;
};

}  // namespace nelvo
