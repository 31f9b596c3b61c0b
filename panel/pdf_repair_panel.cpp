#include "pdf_repair_panel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#ifdef NELVO_PREVIEW
#include "copy_preview.h"
#endif
#include "entry_actions.h"
#include "file_error.h"
#include "listed_files.h"
#include "local_file_drop_filter.h"
#include "messages.h"
#include "output_folder.h"
#include "password_dialog.h"
#include "pdf_folder_listing.h"
#include "pdf_repair_worker.h"
#include "report_lines.h"
#include "secret_text.h"

Q_DECLARE_METATYPE(std::filesystem::path)
Q_DECLARE_METATYPE(nelvo::RepairResult)

namespace nelvo {

namespace fs = std::filesystem;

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
const char* const NO_PDFS_TITLE = "No PDF files";
const char* const OUTPUT_NOT_FULL_TITLE = "Output folder";
const char* const OPEN_FOLDER_TITLE = "Cannot open the folder";
const char* const EXISTING_FILES_TITLE = "Replace existing files?";

QString no_pdfs_text(const QString& folder) {
    return QStringLiteral("The folder \"%1\" holds no files ending in .pdf.")
        .arg(QDir::toNativeSeparators(folder));
}
QString output_not_full_text(const QString& typed) {
    return QStringLiteral(
               "\"%1\" is not a full path, so where the copies went would depend on the folder "
               "the program was started from. Choose the output folder with Browse... or type "
               "its full path (a leading ~ stands for your home folder).")
        .arg(typed);
}
QString open_folder_failed_text(const QString& folder) {
    return QStringLiteral("No program to show the folder \"%1\" was found.").arg(folder);
}
QString output_folder_line(const QString& folder) {
    return QStringLiteral("Output folder: %1").arg(folder);
}
// What an entry shows after a batch that wrote a copy for it: the copy's own
// name, which differs from the input's when an earlier file took that name.
QString entry_with_copy_text(const QString& input_path, const QString& copy_name) {
    return QStringLiteral("%1 -- saved as %2").arg(input_path, copy_name);
}

// Remembered between runs.
const char* const OUTPUT_FOLDER_KEY = "panel/output_folder";
const char* const INPUT_FOLDER_KEY = "panel/input_folder";

// The input path of an entry, as the platform has it: the text it shows
// cannot hold every name (on Linux, a name that is no valid UTF-8), and shows
// more after a batch.
constexpr int PATH_ROLE = Qt::UserRole;
// The result of the last batch for an entry, once it has one.
constexpr int RESULT_ROLE = Qt::UserRole + 1;

// An entry added without a path of its own (by other code) is taken by its
// text.
fs::path path_of(const QListWidgetItem* item) {
    const QVariant path = item->data(PATH_ROLE);
    if (path.canConvert<fs::path>()) return path.value<fs::path>();
    return to_path(item->text());
}

std::optional<RepairResult> result_of(const QListWidgetItem* item) {
    const QVariant result = item->data(RESULT_ROLE);
    if (!result.canConvert<RepairResult>()) return std::nullopt;
    return result.value<RepairResult>();
}

std::vector<fs::path> to_paths(const QStringList& texts) {
    std::vector<fs::path> paths;
    for (const QString& text : texts) paths.push_back(to_path(text));
    return paths;
}

QString text_of(const std::string& utf8) { return QString::fromStdString(utf8); }

// A disc in the outcome's colour with its mark: a tick, a bar, a cross.
QIcon outcome_icon(Outcome outcome) {
    constexpr int SIZE = 64;  // drawn large, scaled down by the view
    QPixmap pixmap(SIZE, SIZE);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = outcome == Outcome::repaired           ? QColor(0x2e, 0x9d, 0x3a)
                          : outcome == Outcome::partly_recovered ? QColor(0xe0, 0x96, 0x10)
                                                                 : QColor(0xd0, 0x30, 0x30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(2, 2, SIZE - 4, SIZE - 4);
    QPen mark(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    switch (outcome) {
        case Outcome::repaired:
            painter.drawPolyline(QPolygon({{18, 33}, {28, 43}, {46, 22}}));
            break;
        case Outcome::partly_recovered:
            painter.drawLine(18, 32, 46, 32);
            break;
        case Outcome::not_repaired:
            painter.drawLine(21, 21, 43, 43);
            painter.drawLine(43, 21, 21, 43);
            break;
    }
    painter.end();
    return QIcon(pixmap);
}

// Asks once, before the batch, what to do with files already in the output
// folder under the copies' names; none when the user cancels.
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
    // Open copy, Show in folder and Copy path, on an entry with a copy.
    auto* entry_actions = new EntryActions(file_list, [](const QListWidgetItem* item) {
        const std::optional<RepairResult> result = result_of(item);
        return result ? result->output_path : std::nullopt;
    });
    connect(entry_actions, &EntryActions::not_opened, this,
            [this](const QString& line) { _log_line(line); });
#ifdef NELVO_PREVIEW
    // The selected entry's copy beside the list.
    auto* list_and_preview = new QSplitter(Qt::Horizontal);
    list_and_preview->setChildrenCollapsible(false);
    list_and_preview->addWidget(file_list);
    preview = new CopyPreview;
    list_and_preview->addWidget(preview);
    // Half the width each to start with, whatever the list's entries ask.
    list_and_preview->setSizes({1, 1});
    connect(file_list, &QListWidget::itemSelectionChanged, this,
            &PdfRepairPanel::_preview_selected);
    layout->addWidget(list_and_preview, 1);
#else
    layout->addWidget(file_list, 1);
#endif

    auto* out_row = new QHBoxLayout;
    out_row->addWidget(new QLabel("Save to:"));
    out_path_input = new QLineEdit;
    out_path_input->setPlaceholderText("Select an output folder for the repaired copies...");
    out_path_input->setText(QSettings().value(OUTPUT_FOLDER_KEY).toString());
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
    open_folder_btn = new QPushButton("Open folder");
    connect(open_folder_btn, &QPushButton::clicked, this, &PdfRepairPanel::_open_output_folder);
    btn_row->addWidget(open_folder_btn);
    layout->addLayout(btn_row, 0);

    progress_bar = new QProgressBar;
    layout->addWidget(progress_bar, 0);

    log = new QTextEdit;
    log->setReadOnly(true);
    layout->addWidget(log, 1);

    // A wrapped label learns its height only from the width it is given, and
    // the layout's minimum leaves that out: at the panel's narrowest, as on a
    // small screen, the whole text must still show.
    const QMargins margins = layout->contentsMargins();
    info->setMinimumHeight(
        info->heightForWidth(layout->minimumSize().width() - margins.left() - margins.right()));

    stop_btn->setEnabled(false);
    open_folder_btn->setEnabled(false);
    progress_bar->hide();
}

PdfRepairPanel::~PdfRepairPanel() {
    if (!worker) return;
    // Nothing of this batch is shown any more; it only has to end in order.
    worker->disconnect();
    if (password_dialog) {
        password_dialog->disconnect(this);
        delete password_dialog;
    }
    // The batch stops before the file that waits for its password is
    // skipped: the other way round, the next file could start in between.
    worker->stop();
    worker->answer_password({});
    worker->wait();
}

void PdfRepairPanel::add_inputs(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) absolute.append(QFileInfo(path).absoluteFilePath());
    _add_dropped(absolute);
    // Started with files to repair: Space or a click starts the batch. The
    // focus is given once the event loop runs, when the panel has found its
    // place in the window (taking a new parent takes the focus away).
    if (file_list->count() > 0) {
        QTimer::singleShot(0, repair_btn, [button = repair_btn] { button->setFocus(); });
    }
}

void PdfRepairPanel::_add_files() {
    QSettings settings;
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, "Select corrupted PDF(s)", settings.value(INPUT_FOLDER_KEY).toString(),
        "PDF files (*.pdf);;All files (*.*)");
    if (paths.isEmpty()) return;
    settings.setValue(INPUT_FOLDER_KEY, QFileInfo(paths.first()).absolutePath());
    _append_entries(to_paths(paths));
}

void PdfRepairPanel::_add_folder() {
    QSettings settings;
    const QString folder = QFileDialog::getExistingDirectory(
        this, "Select a folder of corrupted PDFs", settings.value(INPUT_FOLDER_KEY).toString());
    if (folder.isEmpty()) return;
    settings.setValue(INPUT_FOLDER_KEY, folder);
    _append_entries(_pdf_entries_of(folder));
}

void PdfRepairPanel::_remove_selected() {
    for (QListWidgetItem* item : file_list->selectedItems()) {
        delete file_list->takeItem(file_list->row(item));
    }
}

void PdfRepairPanel::_clear_list() { file_list->clear(); }

void PdfRepairPanel::_browse_output_dir() {
    // Opens at the folder in the field, as far as it exists.
    const QString typed = output_folder_of(out_path_input->text());
    const QString folder = QFileDialog::getExistingDirectory(
        this, "Select an output folder", is_full_folder_path(typed) ? typed : QString());
    if (folder.isEmpty()) return;
    out_path_input->setText(QDir::toNativeSeparators(folder));
    QSettings().setValue(OUTPUT_FOLDER_KEY, out_path_input->text());
}

void PdfRepairPanel::_start_repair() {
    std::vector<fs::path> paths;
    QList<QPersistentModelIndex> entries;
    for (int row = 0; row < file_list->count(); ++row) {
        paths.push_back(path_of(file_list->item(row)));
        entries.append(QPersistentModelIndex(file_list->model()->index(row, 0)));
    }
    const QString typed = out_path_input->text().trimmed();
    const QString out_dir = output_folder_of(typed);
    if (paths.empty()) {
        QMessageBox::warning(this, MISSING_INFO_TITLE, NO_FILES_TEXT);
        return;
    }
    if (out_dir.isEmpty()) {
        QMessageBox::warning(this, MISSING_INFO_TITLE, NO_OUTPUT_TEXT);
        return;
    }
    if (!is_full_folder_path(out_dir)) {
        QMessageBox::warning(this, OUTPUT_NOT_FULL_TITLE, output_not_full_text(typed));
        return;
    }
    // A quick look at the output folder's names, on this thread: the answer
    // is needed before anything starts.
    const std::optional<ExistingFiles> existing =
        ask_about_existing_files(this, find_existing_copies(paths, to_path(out_dir)));
    if (!existing) return;
    QSettings().setValue(OUTPUT_FOLDER_KEY, typed);

    _clear_results();
    batch_entries = entries;
    batch_output_dir = out_dir;
    batch_stopped = false;
    open_folder_btn->setEnabled(false);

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
    connect(worker.get(), &PdfRepairWorker::password_needed, this,
            &PdfRepairPanel::_on_password_needed);
    worker->start();
}

void PdfRepairPanel::_stop_repair() {
    if (!worker) return;
    worker->stop();
    batch_stopped = true;
    // The file that waits for its password is skipped, and the batch ends.
    if (password_dialog) password_dialog->reject();
    _log_line(text_of(report::stopping_line()));
}

void PdfRepairPanel::_open_output_folder() {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(batch_output_dir))) {
        QMessageBox::warning(this, OPEN_FOLDER_TITLE, open_folder_failed_text(batch_output_dir));
    }
}

void PdfRepairPanel::_add_dropped(const QStringList& paths) {
    std::vector<fs::path> files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            for (fs::path& pdf : _pdf_entries_of(path)) files.push_back(std::move(pdf));
        } else {
            files.push_back(to_path(path));
        }
    }
    _append_entries(files);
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
    _show_results(results);
    _close_batch();
}

void PdfRepairPanel::_on_failed(const QString& msg) {
    repair_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    _log_line(text_of(report::error_line(msg.toStdString())));
    // Copies written before the failure stay where they are.
    _close_batch();
}

void PdfRepairPanel::_on_password_needed(const nelvo::PasswordRequest& request) {
    // A stopped batch has already skipped the file.
    if (!worker || batch_stopped) return;
    // Opened, not executed: the window's event loop keeps running, so the
    // log and the Stop button stay live behind the dialog.
    auto* dialog = new PasswordDialog(request, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, &PdfRepairPanel::_answer_password);
    password_dialog = dialog;
    dialog->open();
}

void PdfRepairPanel::_answer_password() {
    if (!password_dialog) return;
    PasswordAnswer answer = password_dialog->take_answer();
    password_dialog = nullptr;
    if (worker) worker->answer_password(std::move(answer));
    if (answer.password) wipe(*answer.password);  // what a move leaves behind
}

std::vector<fs::path> PdfRepairPanel::_pdf_entries_of(const QString& folder) {
    std::vector<fs::path> pdfs;
    try {
        pdfs = list_pdf_entries(to_path(folder));
    } catch (const FileError& error) {
        QMessageBox::warning(this, UNLISTABLE_FOLDER_TITLE, QString::fromUtf8(error.what()));
        return {};
    }
    if (pdfs.empty()) QMessageBox::information(this, NO_PDFS_TITLE, no_pdfs_text(folder));
    return pdfs;
}

// One pass over the list for all the paths of one action: a drop of thousands
// of files must not compare each of them with the list anew.
void PdfRepairPanel::_append_entries(const std::vector<fs::path>& paths) {
    std::vector<fs::path> listed;
    for (int row = 0; row < file_list->count(); ++row)
        listed.push_back(path_of(file_list->item(row)));
    for (const fs::path& path : paths_not_listed(listed, paths)) {
        auto* item = new QListWidgetItem(to_qstring(path));
        item->setData(PATH_ROLE, QVariant::fromValue(path));
        file_list->addItem(item);
    }
}

void PdfRepairPanel::_show_results(const nelvo::BatchResults& results) {
    // A stopped batch brings fewer results than it had entries.
    for (std::size_t i = 0; i < results.size() && i < std::size_t(batch_entries.size()); ++i) {
        const QPersistentModelIndex& entry = batch_entries[qsizetype(i)];
        if (!entry.isValid()) continue;
        QListWidgetItem* item = file_list->item(entry.row());
        const RepairResult& result = results[i].second;
        item->setIcon(outcome_icon(result.outcome));
        item->setToolTip(text_of(report::result_note(result)));
        item->setData(RESULT_ROLE, QVariant::fromValue(result));
        if (result.output_path) {
            item->setText(entry_with_copy_text(to_qstring(path_of(item)),
                                               to_qstring(result.output_path->filename())));
        }
    }
    _preview_selected();
}

void PdfRepairPanel::_clear_results() {
    for (int row = 0; row < file_list->count(); ++row) {
        QListWidgetItem* item = file_list->item(row);
        item->setIcon(QIcon());
        item->setToolTip(QString());
        item->setText(to_qstring(path_of(item)));
        item->setData(RESULT_ROLE, QVariant());
    }
    _preview_selected();
}

void PdfRepairPanel::_close_batch() {
    _log_line(output_folder_line(batch_output_dir));
    open_folder_btn->setEnabled(QFileInfo(batch_output_dir).isDir());
}

void PdfRepairPanel::_preview_selected() {
#ifdef NELVO_PREVIEW
    QListWidgetItem* item = file_list->currentItem();
    const std::optional<RepairResult> result =
        item != nullptr && item->isSelected() ? result_of(item) : std::nullopt;
    if (result) {
        preview->show_result(*result, text_of(report::result_note(*result)));
    } else {
        preview->show_nothing();
    }
#endif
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
