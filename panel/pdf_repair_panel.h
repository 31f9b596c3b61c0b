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
#include <optional>
#include <string>
#include <vector>

#include "pdf_repair.h"
#include "pdf_repair_worker.h"  // also declares BatchResults to Qt's meta-types

class QCheckBox;
class QLabel;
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

protected:
    // Closing the window during a batch asks whether to stop after the file
    // under way or to keep working; either way the window stays until the
    // batch has ended, and then closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    void _save_report();
    void _show_details();
    void _on_progress(int done, int total);
    void _on_file_done(const std::filesystem::path& input, const nelvo::RepairResult& result);
    void _on_file_progress(int step);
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
    // Shows a processed file's outcome on its entry, the index'th of the
    // batch.
    void _show_result(std::size_t index, const nelvo::RepairResult& result);
    // Asks what to do with the batch under way when the window is closed:
    // stop after the file under way, keep working (either way the window
    // closes once the batch has ended), or cancel the closing.
    void _ask_before_closing();
    // Ends the running state; closes the window when it was closed meanwhile.
    void _end_batch();
    // Takes the outcomes of the last batch off the entries.
    void _clear_results();
    // The log's last line of a batch, and the Open folder button after it.
    void _close_batch();
    void _log_line(const QString& line);
    // The result line of each file, in order.
    void _log_result_lines(const nelvo::BatchResults& results);

    QListWidget* file_list;
    QLineEdit* out_path_input;
    QPushButton* repair_btn;
    QPushButton* stop_btn;
    QCheckBox* check_only_box;
    QPushButton* open_folder_btn;
    QPushButton* save_report_btn;
    QProgressBar* progress_bar;
    QLabel* file_label;
    QTextEdit* details;
    QTextEdit* log;
    // The worker of the most recent batch; kept until its thread has ended.
    std::unique_ptr<PdfRepairWorker> worker;
    // The entries of the running or last batch, in the batch's order; an
    // entry removed meanwhile becomes invalid and shows no outcome.
    QList<QPersistentModelIndex> batch_entries;
    // The folder that the running or last batch writes into.
    QString batch_output_dir;
    // The inputs of the running or last batch, and the results of its files
    // done so far, in order.
    std::vector<std::filesystem::path> batch_paths;
    nelvo::BatchResults batch_results;
    // The running or last batch only checked its files: its lines and
    // sentences say what a repair would do.
    bool batch_checks_only = false;
    // The failure that ended the last batch, if one did.
    std::optional<std::string> batch_error;
    // Files of the running batch done, as its progress told.
    int files_done = 0;
    bool batch_running = false;
    // The window was closed during the batch: it closes once the batch ends.
    bool close_when_done = false;
    // The window whose closing is watched.
    QPointer<QWidget> watched_window;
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
