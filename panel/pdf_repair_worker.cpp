#include "pdf_repair_worker.h"

#include <exception>
#include <vector>

namespace nelvo {

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

PdfRepairWorker::PdfRepairWorker(const QStringList& input_paths, const QString& output_dir)
    : QThread(nullptr), input_paths(input_paths), output_dir(output_dir) {
    qRegisterMetaType<nelvo::BatchResults>();
}

PdfRepairWorker::~PdfRepairWorker() {
    stop();
    wait();
}

void PdfRepairWorker::stop() { _stop.store(true); }

void PdfRepairWorker::run() {
    const LogSink log = [this](const std::string& line) {
        emit log_message(QString::fromStdString(line));
    };
    const ProgressCallback on_progress = [this](int done, int total) {
        emit progress(done, total);
    };
    const StopFlag stop_flag = [this] { return _stop.load(); };
    // Everything that can fail is inside the try: no failure may leave run.
    try {
        std::vector<std::filesystem::path> paths;
        paths.reserve(static_cast<std::size_t>(input_paths.size()));
        for (const QString& path : input_paths) paths.push_back(to_path(path));
        BatchResults results =
            batch_repair(paths, to_path(output_dir), on_progress, stop_flag, log);
        emit finished_ok(std::move(results));
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
    } catch (...) {
        emit failed(QStringLiteral("unexpected failure"));
    }
}

}  // namespace nelvo
