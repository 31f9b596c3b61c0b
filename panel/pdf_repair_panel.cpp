#include "pdf_repair_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "file_error.h"
#include "local_file_drop_filter.h"
#include "messages.h"
#include "pdf_folder_listing.h"
#include "pdf_repair_worker.h"
#include "report_lines.h"

Q_DECLARE_METATYPE(std::filesystem::path)

namespace nelvo {

namespace {

const char* const INFO_TEXT =
    "Fixes PDFs that won't open because their cross-reference (xref) table or trailer is "
    "missing, truncated, or corrupted -- while the actual page content is usually still intact. "
    "Rebuilds the index from scratch by scanning the whole file for real objects. No reference "
    "file needed.<br><b>Can't fix:</b> a PDF whose actual object content (not just the index to "
    "it) is missing or corrupted -- e.g. a download that was cut off mid-object.";

const char* const MISSING_INFO_TITLE = "Missing info";
const char* const NO_FILES_TEXT = "Add at least one corrupted PDF to repair.";
const char* const NO_OUTPUT_TEXT = "Choose an output folder for the repaired copies.";
const char* const UNLISTABLE_FOLDER_TITLE = "Cannot add folder";
const char* const EXISTING_FILES_TITLE = "Replace existing files?";

QString text_of(const std::string& utf8) { return QString::fromStdString(utf8); }

// Each entry of the list keeps the path as the platform has it beside the
// text it shows, which cannot hold every name (on Linux, a name that is no
// valid UTF-8).
constexpr int NATIVE_PATH_ROLE = Qt::UserRole;

void append_entry(QListWidget* list, const std::filesystem::path& path) {
    auto* item = new QListWidgetItem(to_qstring(path));
    item->setData(NATIVE_PATH_ROLE, QVariant::fromValue(path));
    list->addItem(item);
}

// An entry added without a native path (typed in by other code) is taken by
// its text.
std::filesystem::path native_path_of(const QListWidgetItem* item) {
    const QVariant native = item->data(NATIVE_PATH_ROLE);
    if (native.canConvert<std::filesystem::path>()) return native.value<std::filesystem::path>();
    return to_path(item->text());
}

// Asks once, before the batch, what to do with files already in the output
// folder under the copies' names; none when Cancel is chosen.
std::optional<ExistingFiles> ask_about_existing_files(QWidget* parent,
                                                      const ExistingCopies& found) {
    if (found.replaced == 0 && found.read_only == 0) return ExistingFiles::replace;
    QMessageBox box(QMessageBox::Question, EXISTING_FILES_TITLE,
                    text_of(messages::existing_files_text(found.replaced, found.read_only)),
                    QMessageBox::NoButton, parent);
    QPushButton* replace = box.addButton("Replace", QMessageBox::DestructiveRole);
    QPushButton* keep_both = box.addButton("Keep both", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(keep_both);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) return ExistingFiles::replace;
    if (box.clickedButton() == keep_both) return ExistingFiles::keep_both;
    return std::nullopt;
}

}  // namespace

PdfRepairPanel::PdfRepairPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);

    auto* info = new QLabel(INFO_TEXT);
    info->setWordWrap(true);
    layout->addWidget(info, 0);

    auto* corrupted_row = new QHBoxLayout;
    corrupted_row->addWidget(new QLabel("Corrupted PDF(s):"));
    auto* add_files_btn = new QPushButton("Add file(s)...");
    connect(add_files_btn, &QPushButton::clicked, this, &PdfRepairPanel::_add_files);
    corrupted_row->addWidget(add_files_btn);
    auto* add_folder_btn = new QPushButton("Add folder...");
    connect(add_folder_btn, &QPushButton::clicked, this, &PdfRepairPanel::_add_folder);
    corrupted_row->addWidget(add_folder_btn);
    auto* remove_btn = new QPushButton("Remove selected");
    connect(remove_btn, &QPushButton::clicked, this, &PdfRepairPanel::_remove_selected);
    corrupted_row->addWidget(remove_btn);
    auto* clear_btn = new QPushButton("Clear");
    connect(clear_btn, &QPushButton::clicked, this, &PdfRepairPanel::_clear_list);
    corrupted_row->addWidget(clear_btn);
    corrupted_row->addStretch(1);
    layout->addLayout(corrupted_row, 0);

    file_list = new QListWidget;
    file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Files and folders dropped from the desktop join the list like the two
    // Add buttons' choices; the drop is handled once the drag has ended.
    auto* drop_filter = new LocalFileDropFilter(file_list);
    file_list->viewport()->setAcceptDrops(true);
    file_list->viewport()->installEventFilter(drop_filter);
    connect(drop_filter, &LocalFileDropFilter::paths_dropped, this, &PdfRepairPanel::_add_dropped,
            Qt::QueuedConnection);
    auto* remove_key = new QShortcut(file_list);
    remove_key->setKeys({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    remove_key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove_key, &QShortcut::activated, this, &PdfRepairPanel::_remove_selected);
    layout->addWidget(file_list, 1);

    auto* out_row = new QHBoxLayout;
    out_row->addWidget(new QLabel("Save to:"));
    out_path_input = new QLineEdit;
    out_path_input->setPlaceholderText("Select an output folder for the repaired copies...");
    out_row->addWidget(out_path_input);
    auto* out_browse = new QPushButton("Browse...");
    connect(out_browse, &QPushButton::clicked, this, &PdfRepairPanel::_browse_output_dir);
    out_row->addWidget(out_browse);
    layout->addLayout(out_row, 0);

    auto* btn_row = new QHBoxLayout;
    repair_btn = new QPushButton("Repair");
    connect(repair_btn, &QPushButton::clicked, this, &PdfRepairPanel::_start_repair);
    btn_row->addWidget(repair_btn);
    stop_btn = new QPushButton("Stop");
    connect(stop_btn, &QPushButton::clicked, this, &PdfRepairPanel::_stop_repair);
    btn_row->addWidget(stop_btn);
    layout->addLayout(btn_row, 0);

    progress_bar = new QProgressBar;
    layout->addWidget(progress_bar, 0);

    log = new QTextEdit;
    log->setReadOnly(true);
    layout->addWidget(log, 1);

    stop_btn->setEnabled(false);
    progress_bar->hide();
}

PdfRepairPanel::~PdfRepairPanel() {
    if (!worker) return;
    // Nothing of this batch is shown any more; it only has to end in order.
    worker->disconnect();
    worker->stop();
    worker->wait();
}

void PdfRepairPanel::_add_files() {
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, "Select corrupted PDF(s)", QString(), "PDF files (*.pdf);;All files (*.*)");
    for (const QString& path : paths) append_entry(file_list, to_path(path));
}

void PdfRepairPanel::_add_folder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Select a folder of corrupted PDFs");
    if (folder.isEmpty()) return;
    _append_folder(folder);
}

void PdfRepairPanel::_remove_selected() {
    for (QListWidgetItem* item : file_list->selectedItems()) {
        delete file_list->takeItem(file_list->row(item));
    }
}

void PdfRepairPanel::_clear_list() { file_list->clear(); }

void PdfRepairPanel::_browse_output_dir() {
    const QString folder = QFileDialog::getExistingDirectory(this, "Select an output folder");
    if (!folder.isEmpty()) out_path_input->setText(folder);
}

void PdfRepairPanel::_start_repair() {
    std::vector<std::filesystem::path> paths;
    for (int row = 0; row < file_list->count(); ++row) {
        paths.push_back(native_path_of(file_list->item(row)));
    }
    const QString out_dir = out_path_input->text().trimmed();
    if (paths.empty()) {
        QMessageBox::warning(this, MISSING_INFO_TITLE, NO_FILES_TEXT);
        return;
    }
    if (out_dir.isEmpty()) {
        QMessageBox::warning(this, MISSING_INFO_TITLE, NO_OUTPUT_TEXT);
        return;
    }
    // A quick look at the output folder's names, on this thread: the answer
    // is needed before anything starts.
    const std::optional<ExistingFiles> existing =
        ask_about_existing_files(this, find_existing_copies(paths, to_path(out_dir)));
    if (!existing) return;

    repair_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    progress_bar->show();
    progress_bar->setMaximum(static_cast<int>(paths.size()));
    progress_bar->setValue(0);
    _log_line(text_of(report::batch_start_line(paths.size())));

    // The previous worker has sent its last signal, but its thread may still
    // be returning from run(); a QThread must not be destroyed before that.
    if (worker) worker->wait();
    worker = std::make_unique<PdfRepairWorker>(std::move(paths), to_path(out_dir), *existing);
    connect(worker.get(), &PdfRepairWorker::progress, this, &PdfRepairPanel::_on_progress);
    connect(worker.get(), &PdfRepairWorker::log_message, this, &PdfRepairPanel::_on_log_message);
    connect(worker.get(), &PdfRepairWorker::finished_ok, this, &PdfRepairPanel::_on_done);
    connect(worker.get(), &PdfRepairWorker::failed, this, &PdfRepairPanel::_on_failed);
    worker->start();
}

void PdfRepairPanel::_stop_repair() {
    if (!worker) return;
    worker->stop();
    _log_line(text_of(report::stopping_line()));
}

void PdfRepairPanel::_add_dropped(const QStringList& paths) {
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            _append_folder(path);
        } else {
            append_entry(file_list, to_path(path));
        }
    }
}

void PdfRepairPanel::_on_progress(int done, int /*total*/) { progress_bar->setValue(done); }

void PdfRepairPanel::_on_log_message(const QString& line) { _log_line(line); }

void PdfRepairPanel::_on_done(const nelvo::BatchResults& results) {
    repair_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    for (const auto& [input_path, result] : results) {
        _log_line(text_of(report::result_line(input_path, result)));
    }
    _log_line(text_of(report::summary_line(results)));
}

void PdfRepairPanel::_on_failed(const QString& msg) {
    repair_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    _log_line(text_of(report::error_line(msg.toStdString())));
}

void PdfRepairPanel::_append_folder(const QString& folder) {
    try {
        for (const auto& path : list_pdf_entries(to_path(folder))) append_entry(file_list, path);
    } catch (const FileError& error) {
        QMessageBox::warning(this, UNLISTABLE_FOLDER_TITLE, QString::fromUtf8(error.what()));
    }
}

// Like QTextEdit::append, a new paragraph at the end that keeps the view at
// the bottom when it was there, but always as plain text: append() would
// take a line such as a file name holding "<b>" for markup.
void PdfRepairPanel::_log_line(const QString& line) {
    QScrollBar* bar = log->verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    if (!log->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line);
    if (at_bottom) bar->setValue(bar->maximum());
}

}  // namespace nelvo
