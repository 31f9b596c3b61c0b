// Runs one batch on a thread of its own and turns what the batch reports into
// queued signals for the window.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <vector>

#include "pdf_repair.h"

Q_DECLARE_METATYPE(nelvo::BatchResults)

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
    // any thread, any number of times.
    void stop();

signals:
    // Exactly one of these two ends every run.
    void finished_ok(nelvo::BatchResults results);
    void failed(QString msg);
    void progress(int done, int total);
    void log_message(QString line);

protected:
    void run() override;

private:
    const std::vector<std::filesystem::path> input_paths;
    const std::filesystem::path output_dir;
    const ExistingFiles existing;
    std::atomic<bool> _stop{false};
};

}  // namespace nelvo
