// The widget through which a user repairs a batch of PDF files: the list of
// inputs, the output folder, Repair and Stop, a progress bar and the log.
#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "pdf_repair.h"
#include "pdf_repair_worker.h"  // also declares BatchResults to Qt's meta-types

class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace nelvo {

class CopyPreview;
class PasswordDialog;

class PdfRepairPanel : public QWidget {
    Q_OBJECT

public:
    explicit PdfRepairPanel(QWidget* parent = nullptr);
    // Stops a batch that still runs and waits for its thread: the file under
    // way is finished first, so no copy is left half-written. A file that
    // waits for its password is skipped.
    ~PdfRepairPanel() override;

    // Adds files, and the ".pdf" entries of folders, as a drop does: the
    // files given on the command line, so also those of "Open with".
    // Relative paths are taken against the working folder.
    void add_inputs(const QStringList& paths);

private slots:
    void _add_files();
    void _add_folder();
    void _remove_selected();
    void _clear_list();
    void _browse_output_dir();
    void _start_repair();
    void _stop_repair();
    void _open_output_folder();
    void _add_dropped(const QStringList& paths);
    void _on_progress(int done, int total);
    void _on_log_message(const QString& line);
    void _on_done(const nelvo::BatchResults& results);
    void _on_failed(const QString& msg);
    void _on_password_needed(const nelvo::PasswordRequest& request);
    // Hands the worker what the password dialog was given, and forgets it.
    void _answer_password();
    // Shows the copy of the selected entry in the preview, if there is one.
    void _preview_selected();

private:
    // The folder's ".pdf" entries; when there are none, or the folder cannot
    // be listed, the user is told so and the list is empty.
    std::vector<std::filesystem::path> _pdf_entries_of(const QString& folder);
    // Appends the paths that name no file already in the list.
    void _append_entries(const std::vector<std::filesystem::path>& paths);
    // Shows each processed file's outcome on its entry.
    void _show_results(const nelvo::BatchResults& results);
    // Takes the outcomes of the last batch off the entries.
    void _clear_results();
    // The log's last line of a batch, and the Open folder button after it.
    void _close_batch();
    void _log_line(const QString& line);

    QListWidget* file_list;
    QLineEdit* out_path_input;
    QPushButton* repair_btn;
    QPushButton* stop_btn;
    QPushButton* open_folder_btn;
    QProgressBar* progress_bar;
    QTextEdit* log;
    // The worker of the most recent batch; kept until its thread has ended.
    std::unique_ptr<PdfRepairWorker> worker;
    // The entries of the running or last batch, in the batch's order; an
    // entry removed meanwhile becomes invalid and shows no outcome.
    QList<QPersistentModelIndex> batch_entries;
    // The folder that the running or last batch writes into.
    QString batch_output_dir;
    // Stop was pressed during the running batch: a question it asked before
    // is no longer shown.
    bool batch_stopped = false;
    // Open while the batch waits for a file's password.
    QPointer<PasswordDialog> password_dialog;
    // The pages of the selected entry's copy; none when the program is built
    // without Qt's PDF module.
    CopyPreview* preview = nullptr;
};

}  // namespace nelvo
