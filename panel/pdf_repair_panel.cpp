#include "pdf_repair_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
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
#include <QSaveFile>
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

#include "batch_report.h"
#ifdef NELVO_PREVIEW
#include "copy_preview.h"
#endif
#include "entry_actions.h"
#include "file_error.h"
#include "file_identity.h"
#include "listed_files.h"
#include "local_file_drop_filter.h"
#include "log_lines.h"
#include "messages.h"
#include "outcome_text.h"
#include "output_folder.h"
#include "output_names.h"
#include "password_dialog.h"
#include "pdf_folder_listing.h"
#include "pdf_repair_worker.h"
#include "report_lines.h"
#include "secret_text.h"

namespace nelvo {

namespace fs = std::filesystem;

namespace {

QString info_text() {
    return PdfRepairPanel::tr(
        "Fixes PDFs that won't open because their cross-reference (xref) table or trailer is "
        "missing, truncated, or corrupted -- while the actual page content is usually still "
        "intact. Rebuilds the index from scratch by scanning the whole file for real objects. No "
        "reference file needed.<br><b>Can't fix:</b> a PDF whose actual object content (not just "
        "the index to it) is missing or corrupted -- e.g. a download that was cut off "
        "mid-object.");
}

QString no_pdfs_text(const QString& folder) {
    return PdfRepairPanel::tr("The folder \"%1\" holds no files ending in .pdf.")
        .arg(QDir::toNativeSeparators(folder));
}
QString output_not_full_text(const QString& typed) {
    return PdfRepairPanel::tr(
               "\"%1\" is not a full path, so where the copies went would depend on the folder "
               "the program was started from. Choose the output folder with Browse... or type "
               "its full path (a leading ~ stands for your home folder).")
        .arg(typed);
}
QString open_folder_failed_text(const QString& folder) {
    return PdfRepairPanel::tr("No program to show the folder \"%1\" was found.").arg(folder);
}
QString output_folder_line(const QString& folder) {
    return PdfRepairPanel::tr("Output folder: %1").arg(folder);
}
// What an entry shows after a batch that wrote a copy for it: the copy's own
// name, which differs from the input's when an earlier file took that name.
QString entry_with_copy_text(const QString& input_path, const QString& copy_name) {
    return PdfRepairPanel::tr("%1 -- saved as %2").arg(input_path, copy_name);
}
// What the label beside the bar says of the file under way.
QString file_under_way_text(const std::filesystem::path& input, bool check_only) {
    const QString name = to_qstring(input.filename());
    return check_only ? PdfRepairPanel::tr("Checking %1...").arg(name)
                      : PdfRepairPanel::tr("Repairing %1...").arg(name);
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

// The question's text in the user's language; the engine's own wording in
// English (messages::existing_files_text), translated piece by piece.
QString translated_existing_files_text(std::size_t replaced, std::size_t read_only) {
    const auto fill = [replaced, read_only](const char* text) {
        return QCoreApplication::translate(messages::MESSAGES_CONTEXT, text)
            .replace(QStringLiteral("{replaced}"),
                     QString::fromStdString(messages::format_count(replaced)))
            .replace(QStringLiteral("{read_only}"),
                     QString::fromStdString(messages::format_count(read_only)));
    };
    if (replaced == 0) {
        return fill(
            "The output folder already holds {read_only} read-only file(s) with the names of "
            "repaired copies, which are never replaced: those copies fail unless you keep both.");
    }
    QString text = fill(
        "The output folder already holds {replaced} file(s) with the names of repaired copies; "
        "replacing them discards their content.");
    if (read_only > 0) {
        text += fill(
            " It also holds {read_only} read-only file(s) with such names, which are never "
            "replaced: those copies fail unless you keep both.");
    }
    return text;
}

// The files in the output folder that the copies would replace, and the
// read-only ones they meet, by their full paths, one a line.
QString files_to_replace(const std::vector<fs::path>& inputs, const fs::path& output_dir) {
    QStringList replaced;
    QStringList read_only;
    for (const detail::PlannedCopy& copy :
         detail::plan_copies(inputs, output_dir, ExistingFiles::replace)) {
        if (copy.existing != detail::ExistingFile::replace) continue;
        const bool writable = detail::entry_kind(copy.path) == detail::EntryKind::regular_file;
        (writable ? replaced : read_only).append(to_qstring(copy.path));
    }
    QStringList lines;
    if (!replaced.isEmpty()) lines << PdfRepairPanel::tr("Replaced:") << replaced;
    if (!read_only.isEmpty()) {
        if (!lines.isEmpty()) lines << QString();
        lines << PdfRepairPanel::tr("Read-only, never replaced:") << read_only;
    }
    return lines.join(QLatin1Char('\n'));
}

// Asks once, before the batch, what to do with files already in the output
// folder under the copies' names; none when the user cancels. The files it
// would replace are listed under "Show Details...", which scrolls when they
// are many.
std::optional<ExistingFiles> ask_about_existing_files(QWidget* parent,
                                                      const std::vector<fs::path>& inputs,
                                                      const fs::path& output_dir) {
    const ExistingCopies found = find_existing_copies(inputs, output_dir);
    if (found.replaced == 0 && found.read_only == 0) return ExistingFiles::replace;
    const QString text = translated_existing_files_text(found.replaced, found.read_only);
    QMessageBox box(QMessageBox::Question, PdfRepairPanel::tr("Replace existing files?"), text,
                    QMessageBox::NoButton, parent);
    box.setDetailedText(files_to_replace(inputs, output_dir));
    QPushButton* replace =
        box.addButton(PdfRepairPanel::tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* keep_both =
        box.addButton(PdfRepairPanel::tr("Keep both"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(PdfRepairPanel::tr("Cancel"), QMessageBox::RejectRole);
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

    setAccessibleName(tr("PDF repair"));

    auto* info = new QLabel(info_text());
    info->setWordWrap(true);
    info->setAccessibleName(tr("About this tool"));
    layout->addWidget(info, 0);

    auto* corrupted_row = new QHBoxLayout;
    auto* list_label = new QLabel(tr("Corrupted PDF(s):"));
    list_label->setAccessibleName(list_label->text());
    corrupted_row->addWidget(list_label);
    auto* add_files_btn = new QPushButton(tr("Add file(s)..."));
    add_files_btn->setAccessibleName(tr("Add files"));
    connect(add_files_btn, &QPushButton::clicked, this, &PdfRepairPanel::_add_files);
    corrupted_row->addWidget(add_files_btn);
    auto* add_folder_btn = new QPushButton(tr("Add folder..."));
    add_folder_btn->setAccessibleName(tr("Add folder"));
    connect(add_folder_btn, &QPushButton::clicked, this, &PdfRepairPanel::_add_folder);
    corrupted_row->addWidget(add_folder_btn);
    auto* remove_btn = new QPushButton(tr("Remove selected"));
    remove_btn->setAccessibleName(remove_btn->text());
    connect(remove_btn, &QPushButton::clicked, this, &PdfRepairPanel::_remove_selected);
    corrupted_row->addWidget(remove_btn);
    auto* clear_btn = new QPushButton(tr("Clear"));
    clear_btn->setAccessibleName(tr("Clear the list"));
    connect(clear_btn, &QPushButton::clicked, this, &PdfRepairPanel::_clear_list);
    corrupted_row->addWidget(clear_btn);
    corrupted_row->addStretch(1);
    layout->addLayout(corrupted_row, 0);
    // The window's shortcut for adding files; the window's other keys are
    // the frame's.
    auto* open_key = new QShortcut(QKeySequence::Open, this);
    open_key->setContext(Qt::WindowShortcut);
    connect(open_key, &QShortcut::activated, this, &PdfRepairPanel::_add_files);

    file_list = new QListWidget;
    file_list->setAccessibleName(tr("Corrupted PDF files"));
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
    // The current entry's outcome in full, below the list.
    details = new QTextEdit;
    details->setReadOnly(true);
    details->setAccessibleName(tr("Details of the selected file"));
    details->setPlaceholderText(tr("Select a file that has been processed to see its outcome."));
    auto* list_and_details = new QSplitter(Qt::Vertical);
    list_and_details->setChildrenCollapsible(false);
    list_and_details->addWidget(file_list);
    list_and_details->addWidget(details);
    list_and_details->setStretchFactor(0, 3);
    list_and_details->setStretchFactor(1, 2);
    connect(file_list, &QListWidget::currentItemChanged, this, &PdfRepairPanel::_show_details);
#ifdef NELVO_PREVIEW
    // The selected entry's copy beside the list and the details.
    auto* list_and_preview = new QSplitter(Qt::Horizontal);
    list_and_preview->setChildrenCollapsible(false);
    list_and_preview->addWidget(list_and_details);
    preview = new CopyPreview;
    list_and_preview->addWidget(preview);
    // Half the width each to start with, whatever the list's entries ask.
    list_and_preview->setSizes({1, 1});
    connect(file_list, &QListWidget::itemSelectionChanged, this,
            &PdfRepairPanel::_preview_selected);
    layout->addWidget(list_and_preview, 1);
#else
    layout->addWidget(list_and_details, 1);
#endif

    auto* out_row = new QHBoxLayout;
    auto* out_label = new QLabel(tr("Save to:"));
    out_label->setAccessibleName(out_label->text());
    out_row->addWidget(out_label);
    out_path_input = new QLineEdit;
    out_path_input->setPlaceholderText(tr("Select an output folder for the repaired copies..."));
    out_path_input->setAccessibleName(tr("Output folder"));
    out_path_input->setText(QSettings().value(OUTPUT_FOLDER_KEY).toString());
    out_row->addWidget(out_path_input);
    auto* out_browse = new QPushButton(tr("Browse..."));
    out_browse->setAccessibleName(tr("Browse for the output folder"));
    connect(out_browse, &QPushButton::clicked, this, &PdfRepairPanel::_browse_output_dir);
    out_row->addWidget(out_browse);
    layout->addLayout(out_row, 0);

    auto* btn_row = new QHBoxLayout;
    repair_btn = new QPushButton(tr("Repair"));
    repair_btn->setAccessibleName(repair_btn->text());
    connect(repair_btn, &QPushButton::clicked, this, &PdfRepairPanel::_start_repair);
    btn_row->addWidget(repair_btn);
    check_only_box = new QCheckBox(tr("Check only"));
    check_only_box->setAccessibleName(check_only_box->text());
    check_only_box->setToolTip(
        tr("Tells for each file whether it is damaged and what a repair would keep, without "
           "writing anything."));
    btn_row->addWidget(check_only_box);
    stop_btn = new QPushButton(tr("Stop"));
    stop_btn->setAccessibleName(stop_btn->text());
    connect(stop_btn, &QPushButton::clicked, this, &PdfRepairPanel::_stop_repair);
    btn_row->addWidget(stop_btn);
    open_folder_btn = new QPushButton(tr("Open folder"));
    open_folder_btn->setAccessibleName(tr("Open the output folder"));
    connect(open_folder_btn, &QPushButton::clicked, this, &PdfRepairPanel::_open_output_folder);
    btn_row->addWidget(open_folder_btn);
    save_report_btn = new QPushButton(tr("Save report..."));
    save_report_btn->setAccessibleName(tr("Save the batch's report"));
    connect(save_report_btn, &QPushButton::clicked, this, &PdfRepairPanel::_save_report);
    btn_row->addWidget(save_report_btn);
    layout->addLayout(btn_row, 0);

    auto* progress_row = new QHBoxLayout;
    progress_bar = new QProgressBar;
    progress_bar->setAccessibleName(tr("Progress"));
    progress_row->addWidget(progress_bar, 1);
    file_label = new QLabel;
    file_label->setTextFormat(Qt::PlainText);
    file_label->setAccessibleName(tr("File under way"));
    progress_row->addWidget(file_label, 0);
    layout->addLayout(progress_row, 0);

    log = new QTextEdit;
    log->setReadOnly(true);
    log->setAccessibleName(tr("Log"));
    layout->addWidget(log, 1);

    // A wrapped label learns its height only from the width it is given, and
    // the layout's minimum leaves that out: at the panel's narrowest, as on a
    // small screen, the whole text must still show.
    const QMargins margins = layout->contentsMargins();
    info->setMinimumHeight(
        info->heightForWidth(layout->minimumSize().width() - margins.left() - margins.right()));

    stop_btn->setEnabled(false);
    open_folder_btn->setEnabled(false);
    save_report_btn->setEnabled(false);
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
        this, tr("Select corrupted PDF(s)"), settings.value(INPUT_FOLDER_KEY).toString(),
        tr("PDF files (*.pdf);;All files (*.*)"));
    if (paths.isEmpty()) return;
    settings.setValue(INPUT_FOLDER_KEY, QFileInfo(paths.first()).absolutePath());
    _append_entries(to_paths(paths));
}

void PdfRepairPanel::_add_folder() {
    QSettings settings;
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select a folder of corrupted PDFs"), settings.value(INPUT_FOLDER_KEY).toString());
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
        this, tr("Select an output folder"), is_full_folder_path(typed) ? typed : QString());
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
    const bool check_only = check_only_box->isChecked();
    if (paths.empty()) {
        QMessageBox::warning(this, tr("Missing info"),
                             tr("Add at least one corrupted PDF to repair."));
        return;
    }
    // A check writes nothing: it needs no output folder.
    std::optional<ExistingFiles> existing = ExistingFiles::keep_both;
    if (!check_only) {
        if (out_dir.isEmpty()) {
            QMessageBox::warning(this, tr("Missing info"),
                                 tr("Choose an output folder for the repaired copies."));
            return;
        }
        if (!is_full_folder_path(out_dir)) {
            QMessageBox::warning(this, tr("Output folder"), output_not_full_text(typed));
            return;
        }
        // A folder that cannot take the copies is told now, before it is
        // remembered and before any file is read.
        try {
            check_output_folder(to_path(out_dir));
        } catch (const FileError& error) {
            QMessageBox::warning(this, tr("Output folder"), QString::fromUtf8(error.what()));
            return;
        }
        // A quick look at the output folder's names, on this thread: the
        // answer is needed before anything starts.
        existing = ask_about_existing_files(this, paths, to_path(out_dir));
        if (!existing) return;
        QSettings().setValue(OUTPUT_FOLDER_KEY, typed);
    }

    _clear_results();
    batch_entries = entries;
    batch_output_dir = out_dir;
    batch_stopped = false;
    batch_checks_only = check_only;
    batch_paths = paths;
    batch_results.clear();
    batch_error.reset();
    files_done = 0;
    batch_running = true;
    close_when_done = false;
    open_folder_btn->setEnabled(false);
    save_report_btn->setEnabled(false);
    // The window's closing is watched from now on: the window is the one
    // the panel stands in when the batch starts.
    if (watched_window != window()) {
        if (watched_window) watched_window->removeEventFilter(this);
        watched_window = window();
        watched_window->installEventFilter(this);
    }

    repair_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    progress_bar->show();
    // Each file counts as FILE_PROGRESS_STEPS, so that the bar moves within
    // one large file.
    progress_bar->setMaximum(static_cast<int>(paths.size()) * PdfRepairWorker::FILE_PROGRESS_STEPS);
    progress_bar->setValue(0);
    file_label->setText(file_under_way_text(paths.front(), check_only));
    _log_line(log_lines::batch_start(paths.size(), check_only));

    // The previous worker has sent its last signal, but its thread may still
    // be returning from run(); a QThread must not be destroyed before that.
    if (worker) worker->wait();
    worker = std::make_unique<PdfRepairWorker>(std::move(paths), to_path(out_dir), *existing,
                                               check_only);
    connect(worker.get(), &PdfRepairWorker::file_done, this, &PdfRepairPanel::_on_file_done);
    connect(worker.get(), &PdfRepairWorker::file_progress, this,
            &PdfRepairPanel::_on_file_progress);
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
    _log_line(log_lines::stopping());
}

void PdfRepairPanel::_open_output_folder() {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(batch_output_dir))) {
        QMessageBox::warning(this, tr("Cannot open the folder"),
                             open_folder_failed_text(batch_output_dir));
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

void PdfRepairPanel::_on_progress(int done, int total) {
    files_done = done;
    progress_bar->setValue(done * PdfRepairWorker::FILE_PROGRESS_STEPS);
    const bool check_only = worker && worker->checks_only();
    file_label->setText(done < total && std::size_t(done) < batch_paths.size()
                            ? file_under_way_text(batch_paths[std::size_t(done)], check_only)
                            : QString());
}

void PdfRepairPanel::_on_file_progress(int step) {
    progress_bar->setValue(files_done * PdfRepairWorker::FILE_PROGRESS_STEPS + step);
}

void PdfRepairPanel::_on_file_done(const std::filesystem::path& input,
                                   const nelvo::RepairResult& result) {
    batch_results.emplace_back(input, result);
    _show_result(batch_results.size() - 1, result);
}

void PdfRepairPanel::_on_log_message(const QString& line) { _log_line(line); }

void PdfRepairPanel::_on_done(const nelvo::BatchResults& results) {
    _log_result_lines(results);
    _log_line(log_lines::summary(results, batch_checks_only));
    // A stopped batch says how many files it left.
    if (results.size() < batch_paths.size()) {
        _log_line(log_lines::not_started(batch_paths.size() - results.size()));
    }
    // The batch's own list holds them all; the files that told of
    // themselves as they were done already show theirs.
    const std::size_t told = batch_results.size();
    batch_results = results;
    for (std::size_t i = told; i < results.size(); ++i) _show_result(i, results[i].second);
    save_report_btn->setEnabled(!batch_results.empty());
    _close_batch();
    _end_batch();
}

void PdfRepairPanel::_on_failed(const QString& msg) {
    // The files finished before the failure, as they were told: their lines,
    // then the error, then the copies that stay in the output folder.
    _log_result_lines(batch_results);
    _log_line(text_of(report::error_line(msg.toStdString())));
    if (!batch_results.empty()) _log_line(log_lines::copies_written(batch_results));
    batch_error = msg.toStdString();
    // The files done before it keep their outcomes.
    save_report_btn->setEnabled(!batch_results.empty());
    _close_batch();
    _end_batch();
}

void PdfRepairPanel::_log_result_lines(const nelvo::BatchResults& results) {
    // Two inputs of one name are named by their paths.
    const std::vector<bool> shared = report::shared_base_names(batch_paths);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const bool shares = i < shared.size() && shared[i];
        _log_line(
            log_lines::result(results[i].first, results[i].second, shares, batch_checks_only));
    }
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
        QMessageBox::warning(this, tr("Cannot add folder"), QString::fromUtf8(error.what()));
        return {};
    }
    if (pdfs.empty()) QMessageBox::information(this, tr("No PDF files"), no_pdfs_text(folder));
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

void PdfRepairPanel::_show_result(std::size_t index, const nelvo::RepairResult& result) {
    // A stopped batch brings fewer results than it had entries.
    if (index >= std::size_t(batch_entries.size())) return;
    const QPersistentModelIndex& entry = batch_entries[qsizetype(index)];
    if (!entry.isValid()) return;
    QListWidgetItem* item = file_list->item(entry.row());
    const QString plain =
        batch_checks_only ? translated_check_sentence(result) : translated_plain_sentence(result);
    item->setIcon(outcome_icon(result.outcome));
    item->setToolTip(plain);
    // What a screen reader says beside the name: the verdict first, so that
    // a repaired entry is told from a partly recovered one.
    item->setData(
        Qt::AccessibleDescriptionRole,
        QStringLiteral("%1: %2").arg(
            batch_checks_only ? check_word(result) : outcome_word(result.outcome), plain));
    item->setData(RESULT_ROLE, QVariant::fromValue(result));
    if (result.output_path) {
        item->setText(entry_with_copy_text(to_qstring(path_of(item)),
                                           to_qstring(result.output_path->filename())));
    }
    if (item == file_list->currentItem()) {
        _show_details();
        _preview_selected();
    }
}

void PdfRepairPanel::_show_details() {
    const QListWidgetItem* item = file_list->currentItem();
    const std::optional<RepairResult> result = item ? result_of(item) : std::nullopt;
    details->setPlainText(result ? outcome_details(path_of(item), *result, batch_checks_only)
                                 : QString());
}

void PdfRepairPanel::_save_report() {
    QSettings settings;
    QString filter;
    const QString text_filter = tr("Text files (*.txt)");
    const QString json_filter = tr("JSON Lines files (*.jsonl *.json)");
    QString path = QFileDialog::getSaveFileName(
        this, tr("Select where to save the report"),
        QDir(batch_output_dir).filePath(QStringLiteral("repair-report.txt")),
        text_filter + QStringLiteral(";;") + json_filter, &filter);
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool json = suffix == QLatin1String("json") || suffix == QLatin1String("jsonl") ||
                      (suffix.isEmpty() && filter == json_filter);
    const report::BatchEnd end{batch_paths.size(), batch_error, batch_checks_only};
    const std::string contents =
        json ? report::json_report(batch_results, end) : report::text_report(batch_results, end);
    // Written whole under a temporary name and then renamed: a failure
    // leaves an earlier file at the path as it was. The dialog has asked
    // before a file there is replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(contents.data(), qint64(contents.size())) != qint64(contents.size()) ||
        !file.commit()) {
        QMessageBox::warning(this, tr("Report not saved"),
                             tr("The report could not be saved to \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

bool PdfRepairPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_window && event->type() == QEvent::Close && batch_running) {
        event->ignore();
        // Asked once: a second close while the answer stands changes nothing.
        if (!close_when_done) _ask_before_closing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PdfRepairPanel::_ask_before_closing() {
    // On the heap and watched: the panel may be destroyed while the
    // question is open (the program ending another way), and the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, tr("Batch under way"),
                        tr("The files are still being processed. Stop after the file under way, "
                           "or keep working? The window closes when the batch has ended."),
                        QMessageBox::NoButton, this);
    QPushButton* stop = box->addButton(tr("Stop after this file"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(tr("Keep working"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return;
    QAbstractButton* const clicked = box->clickedButton();
    delete box;
    if (clicked == stop) {
        if (batch_running) _stop_repair();
    } else if (clicked != keep) {
        return;
    }
    close_when_done = true;
    // The batch may have ended while the question was open.
    if (!batch_running) _end_batch();
}

void PdfRepairPanel::_end_batch() {
    repair_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    file_label->clear();
    batch_running = false;
    // The details show the first file's outcome until the user picks
    // another: the entry becomes current, not selected, so that Remove
    // selected does not take it.
    if (file_list->currentItem() == nullptr && !batch_results.empty() &&
        batch_entries.first().isValid()) {
        file_list->selectionModel()->setCurrentIndex(batch_entries.first(),
                                                     QItemSelectionModel::NoUpdate);
    }
    if (close_when_done && watched_window) {
        close_when_done = false;
        // Once this handler has returned: the window's closing may destroy
        // the panel.
        QTimer::singleShot(0, watched_window, &QWidget::close);
    }
}

void PdfRepairPanel::_clear_results() {
    for (int row = 0; row < file_list->count(); ++row) {
        QListWidgetItem* item = file_list->item(row);
        item->setIcon(QIcon());
        item->setToolTip(QString());
        item->setData(Qt::AccessibleDescriptionRole, QVariant());
        item->setText(to_qstring(path_of(item)));
        item->setData(RESULT_ROLE, QVariant());
    }
    _show_details();
    _preview_selected();
}

void PdfRepairPanel::_close_batch() {
    // A check wrote nothing, so it has no folder to point at.
    if (batch_checks_only) return;
    _log_line(output_folder_line(batch_output_dir));
    open_folder_btn->setEnabled(QFileInfo(batch_output_dir).isDir());
}

void PdfRepairPanel::_preview_selected() {
#ifdef NELVO_PREVIEW
    QListWidgetItem* item = file_list->currentItem();
    const std::optional<RepairResult> result =
        item != nullptr && item->isSelected() ? result_of(item) : std::nullopt;
    if (result) {
        preview->show_result(*result,
                             result->reasons.empty()
                                 ? text_of(report::result_note(*result))
                                 : translated_note(result->reasons.front(), result->figures));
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
