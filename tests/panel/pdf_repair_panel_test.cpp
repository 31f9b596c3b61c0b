// The repair panel driven through its real widgets, as a user drives it: the
// buttons are clicked, the file dialogs and message boxes that open are
// answered the way a person would answer them, and what the user sees (the
// list, the log, the bar, the buttons, the copies on disk) is checked.
//
// The widgets are found by kind and text; the panel grants no friend access.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "expected_notes.h"
#include "file_error.h"
#include "messages.h"
#include "pdf_folder_listing.h"
#include "pdf_repair.h"
#include "pdf_repair_ui.h"
#include "protected_pdf.h"
#include "report_lines.h"

using nelvo::PdfRepairPanel;

namespace {

// --- Fixtures -------------------------------------------------------------

// A one-page PDF whose cross-reference table and trailer are gone: the
// objects alone, as a repair finds them.
QByteArray small_pdf() {
    return "%PDF-1.4\n"
           "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n";
}

// The same document with a large stream of filler that no page uses, so
// that repairing it takes a while and a stop lands between files.
QByteArray large_pdf(qsizetype filler_size) {
    const QByteArray line = "filler text that no page shows, only here to make the file large\n";
    QByteArray filler;
    filler.reserve(filler_size + line.size());
    while (filler.size() < filler_size) filler.append(line);
    return small_pdf() + "4 0 obj\n<< /Length " + QByteArray::number(filler.size()) +
           " >>\nstream\n" + filler + "\nendstream\nendobj\n";
}

void write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder's entry as the panel joins it: with the platform's separator.
QString joined(const QString& folder, const QString& name) {
    return folder + QDir::separator() + name;
}

// The folder listing as the list shows it.
QStringList listed(const QString& folder) {
    QStringList texts;
    for (const auto& path : nelvo::list_pdf_entries(nelvo::to_path(folder))) {
        texts.append(nelvo::to_qstring(path));
    }
    return texts;
}

// Every entry of a folder, hidden ones included, sorted.
QStringList entries_of(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// qpdf, an independent reader, opens the file and finds nothing wrong.
bool qpdf_accepts(const QString& path) {
    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    if (qpdf.isEmpty()) {
        qWarning("qpdf is needed to check the repaired copies");
        return false;
    }
    QProcess process;
    process.start(qpdf, {"--check", path});
    if (!process.waitForFinished(60000)) return false;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardOutput().constData());
        qWarning("%s", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// --- Answering dialogs ----------------------------------------------------

struct SeenDialog {
    QString kind;  // "message box", "file dialog" or the class name
    QString title;
    QString text;
    int button_count = 0;
    QString directory;  // where a file dialog opened
    QString details;    // a message box's detailed text
};

// While it lives, answers every modal dialog that opens, once, through
// `answer`, and records what each one showed. The answer must close the
// dialog, as a user's click would.
class DialogAnswerer {
public:
    using Answer = std::function<void(QWidget*)>;

    explicit DialogAnswerer(Answer answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }

    QList<SeenDialog> seen;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        for (const QPointer<QWidget>& done : answered_) {
            if (done == modal) {
                // An answer that did not close its dialog: close it, so that
                // the test fails on what it checks instead of hanging.
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                return;
            }
        }
        answered_.append(modal);
        SeenDialog record{modal->metaObject()->className(), modal->windowTitle(), {}, 0, {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            record = {"message box",
                      box->windowTitle(),
                      box->text(),
                      static_cast<int>(box->buttons().size()),
                      {},
                      box->detailedText()};
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            record.kind = "file dialog";
            record.directory = dialog->directory().absolutePath();
        }
        seen.append(record);
        answer_(modal);
    }

    Answer answer_;
    QTimer timer_;
    QList<QPointer<QWidget>> answered_;
};

// The user presses OK in a message box.
void press_ok(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Ok)) {
        box->button(QMessageBox::Ok)->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}

void cancel(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

// The user goes to `folder` in a file dialog and types the names, each in
// quotes, into its file name field, then presses Open.
DialogAnswerer::Answer choose_files(const QString& folder, const QStringList& names) {
    return [folder, names](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return cancel(modal);
        dialog->setDirectory(folder);
        auto* name_field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name_field == nullptr) return cancel(modal);
        QStringList quoted;
        for (const QString& name : names) quoted.append('"' + name + '"');
        name_field->setText(quoted.join(' '));
        static_cast<QDialog*>(dialog)->accept();  // what Open and Choose do
    };
}

// The user goes to `folder` in a folder dialog and presses Choose; `after`
// runs once the dialog has closed, before the panel sees the answer.
DialogAnswerer::Answer choose_folder(const QString& folder, std::function<void()> after = {}) {
    return [folder, after](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return cancel(modal);
        dialog->setDirectory(folder);
        static_cast<QDialog*>(dialog)->accept();  // what Open and Choose do
        if (after) after();
    };
}

// --- The panel's widgets --------------------------------------------------

struct PanelWidgets {
    QListWidget* file_list = nullptr;
    QLineEdit* out_path_input = nullptr;
    QPushButton* repair_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QTextEdit* log = nullptr;
    QTextEdit* details = nullptr;
    QCheckBox* check_only_box = nullptr;

    QPushButton* button(const QString& text) const {
        for (auto* btn : panel->findChildren<QPushButton*>()) {
            if (btn->text() == text) return btn;
        }
        return nullptr;
    }
    QStringList entries() const {
        QStringList texts;
        for (int row = 0; row < file_list->count(); ++row)
            texts.append(file_list->item(row)->text());
        return texts;
    }
    QStringList log_lines() const {
        const QString text = log->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    void click(const QString& text) const {
        QPushButton* btn = button(text);
        QVERIFY2(btn != nullptr, qPrintable(text));
        btn->click();
    }
    // Adds files and folders as the command line does.
    void add(const QStringList& paths) const {
        qobject_cast<PdfRepairPanel*>(panel)->add_inputs(paths);
    }
    QListWidgetItem* entry(int row) const { return file_list->item(row); }

    QWidget* panel = nullptr;
};

QListWidget* file_list_of(QWidget* panel) {
    for (auto* list : panel->findChildren<QListWidget*>()) {
        if (list->selectionMode() == QAbstractItemView::ExtendedSelection) return list;
    }
    return nullptr;
}

PanelWidgets widgets_of(QWidget* panel) {
    PanelWidgets w;
    w.panel = panel;
    // The input list, not the preview's list of pages.
    w.file_list = file_list_of(panel);
    w.out_path_input = panel->findChild<QLineEdit*>();
    w.repair_btn = w.button("Repair");
    w.stop_btn = w.button("Stop");
    w.progress_bar = panel->findChild<QProgressBar*>();
    for (auto* view : panel->findChildren<QTextEdit*>()) {
        (view->accessibleName() == "Log" ? w.log : w.details) = view;
    }
    w.check_only_box = panel->findChild<QCheckBox*>();
    return w;
}

QString rebuilt_note() { return QString::fromStdString(nelvo::expected::rebuilt_note(3, 1)); }
// What a result line of a repaired one-page copy ends with.
const QString ONE_PAGE = " (1 of 1 pages)";
QString folder_line(const QString& folder) {
    return "Output folder: " + QDir::toNativeSeparators(QDir::cleanPath(folder));
}
// An entry's text after a batch that wrote a copy for it.
QString saved_as(const QString& input, const QString& copy_name) {
    return input + " -- saved as " + copy_name;
}

// What an outcome's icon shows at its centre, where its colour is: green
// for a repaired file, red for one that was not.
enum class Shade { none, green, amber, red };
Shade shade_of(const QListWidgetItem* item) {
    if (item->icon().isNull()) return Shade::none;
    const QImage image = item->icon().pixmap(32, 32).toImage();
    // Left of the centre, beside the mark rather than on it.
    const QColor colour = image.pixelColor(image.width() / 5, image.height() / 2);
    if (colour.alpha() < 128) return Shade::none;
    const int hue = colour.hsvHue();
    if (hue >= 90 && hue <= 150) return Shade::green;
    if (hue >= 25 && hue <= 50) return Shade::amber;
    if (hue <= 10 || hue >= 340) return Shade::red;
    return Shade::none;
}
QString root_line() { return QString::fromStdString(nelvo::expected::root_log_line(3, 1)); }

// --- Files protected by a password ----------------------------------------

const QString PASSWORD = nelvo::testing::PROTECTED_PASSWORD;

void write_protected_pdf(const QString& path) {
    const QString error = nelvo::testing::write_protected_pdf(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The password dialog that is showing, if one is.
QDialog* password_dialog(QWidget* panel) {
    for (auto* dialog : panel->findChildren<QDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Waits for the batch to ask for a password.
QDialog* wait_for_password_dialog(QWidget* panel) {
    QDialog* dialog = nullptr;
    for (int waited = 0; waited < 60000 && !(dialog = password_dialog(panel)); waited += 10) {
        QTest::qWait(10);
    }
    return dialog;
}

// The user types `password` into the dialog's field.
void enter_password(QDialog* dialog, const QString& password) {
    auto* field = dialog->findChild<QLineEdit*>();
    QVERIFY(field != nullptr);
    // Key by key, as a keyboard types them; the text of each key event may
    // be any character.
    for (const QChar ch : password) {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QCOMPARE(field->text(), password);
}

// ... and presses Return.
void type_password(QDialog* dialog, const QString& password) {
    enter_password(dialog, password);
    QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
}

QString needs_password_note() {
    return QString::fromStdString(nelvo::expected::needs_password_note());
}

// The bar's value for a number of files done: each file counts as its
// steps, so that the bar moves within a file.
int files(int count) { return count * nelvo::PdfRepairWorker::FILE_PROGRESS_STEPS; }

// Files of the large batch, and how big each one is.
constexpr int LARGE_COUNT = 4;
constexpr qsizetype LARGE_FILLER = 40 * 1024 * 1024;

// --- Outcomes, details, report, closing, access ---------------------------

// A document of two pages whose second page draws with an object that is
// gone: the copy keeps the first page only.
QByteArray second_page_lost_pdf() {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>\nendobj\n"
           "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 9 0 R "
           ">>\nendobj\n";
}

// A batch of one file of each outcome, in this order: repaired, partly
// recovered, not repaired.
struct OutcomeFiles {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    QStringList inputs;

    OutcomeFiles() {
        write_file(in_dir.filePath("ok.pdf"), small_pdf());
        write_file(in_dir.filePath("cut.pdf"), second_page_lost_pdf());
        write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
        inputs = {in_dir.filePath("ok.pdf"), in_dir.filePath("cut.pdf"),
                  in_dir.filePath("junk.pdf")};
    }
    // What the engine makes of an input, repaired into a folder of its own.
    nelvo::RepairResult outcome_of(int row) const {
        QTemporaryDir elsewhere;
        return nelvo::repair_pdf(nelvo::to_path(inputs[row]),
                                 nelvo::to_path(elsewhere.filePath("copy.pdf")));
    }
};

// The accessible interface's text of a widget, as a screen reader reads it.
QString accessible_text(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(kind) : QString();
}

// The user answers the question that closing the window asks with the
// button of this text.
class CloseQuestionAnswer : public QObject {
public:
    explicit CloseQuestionAnswer(QString answer) : answer_(std::move(answer)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->windowTitle() != "Batch under way") return;
            asked.append(box->text());
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer_) return button->click();
            }
            box->reject();
        });
        timer_.start(10);
    }
    QStringList asked;

private:
    QString answer_;
    QTimer timer_;
};

}  // namespace

class PdfRepairPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void starts_idle_with_every_widget_in_place();
    void fits_the_window_without_cutting_anything_off_data();
    void fits_the_window_without_cutting_anything_off();
    void missing_info_boxes_data();
    void missing_info_boxes();
    void add_files_keeps_the_dialog_order_and_skips_listed_files();
    void add_folder_appends_pdf_entries_in_code_point_order();
    void folder_listing_joins_and_reports();
    void unlistable_folder_warns_and_appends_nothing();
    void browse_fills_the_output_field();
    void remove_selected_takes_out_rows_that_are_apart();
    void delete_keys_remove_the_selection_data();
    void delete_keys_remove_the_selection();
    void drops_append_files_and_folders();
    void other_drops_are_refused_data();
    void other_drops_are_refused();
    void whole_batch_logs_results_and_summary();
    void partly_recovered_file_shows_its_part_line_and_mark();
    void results_show_on_the_entries();
    void save_to_takes_home_and_refuses_relative_paths_data();
    void save_to_takes_home_and_refuses_relative_paths();
    void open_folder_shows_the_copies();
    void folders_are_remembered_between_runs();
    void command_line_inputs_join_the_list();
    void add_folder_without_pdfs_says_so();
    void same_file_is_listed_once();
    void second_batch_follows_the_first();
    void unusable_output_folder_is_told_before_anything_starts();
    void names_reach_the_log_as_plain_text();
    void stop_finishes_the_file_under_way_and_counts_it();
    void copies_never_land_on_inputs();
    void existing_files_are_asked_about_once_data();
    void existing_files_are_asked_about_once();
    void undecodable_names_are_listed_and_repaired();
    void destroying_during_a_batch_finishes_the_file_under_way();
    void protected_file_asks_for_its_password_until_it_is_right();
    void skipped_protected_file_needs_its_password();
    void password_for_the_remaining_files_is_asked_once();
    void stop_while_the_password_is_asked_ends_the_batch();
    void destroying_while_the_password_is_asked_skips_the_file();
    void passwords_reach_no_log_line_and_no_setting();
    void outcomes_show_as_each_file_is_done();
    void details_area_shows_the_selected_outcome_in_full_data();
    void details_area_shows_the_selected_outcome_in_full();
    void save_report_writes_text_or_json_data();
    void save_report_writes_text_or_json();
    void save_report_replaces_only_what_the_user_agrees_to();
    void closing_during_a_batch_asks_data();
    void closing_during_a_batch_asks();
    void every_widget_has_an_accessible_name();
    void entries_describe_their_outcome_to_screen_readers();
    void check_only_asks_nothing_and_replaces_nothing();
    void check_only_tells_what_a_repair_would_do();
    void add_files_has_its_key();
    void window_in_german_shows_german_buttons_and_notes();
    void every_engine_template_has_a_german_translation();
    void replace_question_lists_many_files_in_its_details();
    void bar_moves_within_a_large_file();
    void failure_after_files_shows_their_lines_then_the_error();

private:
    // A panel shown at the size the main window gives it.
    std::unique_ptr<PdfRepairPanel> make_panel() {
        auto panel = std::make_unique<PdfRepairPanel>();
        panel->resize(700, 660);
        panel->show();
        return panel;
    }
    // Fills the list and the output field, presses Repair and waits until
    // the batch has ended.
    void run_batch(const PanelWidgets& w, const QStringList& inputs, const QString& out_dir) {
        w.add(inputs);
        w.out_path_input->setText(out_dir);
        w.repair_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
    }

    QTemporaryDir large_dir;
    QStringList large_inputs;
    QTemporaryDir config_home;
};

void PdfRepairPanelTest::initTestCase() {
    // What the panel remembers goes to a folder of this run's own, never the
    // user's settings; the names are set once, as the program sets its own.
    QVERIFY(config_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    QCoreApplication::setOrganizationName("Nelvo");
    QCoreApplication::setApplicationName("Panel Test");
    QVERIFY(large_dir.isValid());
    const QByteArray data = large_pdf(LARGE_FILLER);
    for (int i = 1; i <= LARGE_COUNT; ++i) {
        const QString path = large_dir.filePath(QString("large%1.pdf").arg(i));
        write_file(path, data);
        large_inputs.append(path);
    }
}

void PdfRepairPanelTest::init() {
    // Every test starts as a first run.
    QSettings().clear();
    QVERIFY(QSettings().fileName().startsWith(config_home.path()));
}

void PdfRepairPanelTest::starts_idle_with_every_widget_in_place() {
    PdfRepairPanel panel;
    const PanelWidgets w = widgets_of(&panel);
    QVERIFY(w.file_list && w.out_path_input && w.repair_btn && w.stop_btn && w.progress_bar &&
            w.log);

    // The tree, top to bottom, with its stretch factors.
    auto* layout = qobject_cast<QVBoxLayout*>(panel.layout());
    QVERIFY(layout != nullptr);
    QCOMPARE(layout->count(), 7);
    auto* info = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    QVERIFY(info != nullptr);
    QCOMPARE(info->text(),
             "Fixes PDFs that won't open because their cross-reference (xref) table or trailer "
             "is missing, truncated, or corrupted -- while the actual page content is usually "
             "still intact. Rebuilds the index from scratch by scanning the whole file for real "
             "objects. No reference file needed.<br><b>Can't fix:</b> a PDF whose actual object "
             "content (not just the index to it) is missing or corrupted -- e.g. a download that "
             "was cut off mid-object.");
    QVERIFY(info->wordWrap());
    QCOMPARE(info->textFormat(), Qt::AutoText);
    QVERIFY(Qt::mightBeRichText(info->text()));

    const auto texts_of_row = [](QLayoutItem* item) {
        QStringList texts;
        QLayout* row = item->layout();
        if (row == nullptr) return texts;
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts.append("label " + label->text());
            else if (auto* btn = qobject_cast<QPushButton*>(widget))
                texts.append(btn->text());
            else if (qobject_cast<QLineEdit*>(widget))
                texts.append("field");
            else if (row->itemAt(i)->spacerItem())
                texts.append("stretch");
        }
        return texts;
    };
    QCOMPARE(texts_of_row(layout->itemAt(1)),
             QStringList({"label Corrupted PDF(s):", "Add file(s)...", "Add folder...",
                          "Remove selected", "Clear", "stretch"}));
    QCOMPARE(qobject_cast<QBoxLayout*>(layout->itemAt(1)->layout())->stretch(5), 1);
    // The list with the details area below it, alone or beside the preview
    // of the selected entry's copy.
    auto* list_and_details = qobject_cast<QSplitter*>(w.file_list->parentWidget());
    QVERIFY(list_and_details != nullptr);
    QCOMPARE(list_and_details->orientation(), Qt::Vertical);
    QCOMPARE(list_and_details->widget(0), w.file_list);
    QCOMPARE(list_and_details->widget(1), w.details);
    QWidget* list_place = layout->itemAt(2)->widget();
    QVERIFY(list_place == list_and_details || list_place->isAncestorOf(list_and_details));
    QCOMPARE(texts_of_row(layout->itemAt(3)),
             QStringList({"label Save to:", "field", "Browse..."}));
    QCOMPARE(texts_of_row(layout->itemAt(4)),
             QStringList({"Repair", "Stop", "Open folder", "Save report..."}));
    QCOMPARE(layout->itemAt(4)->layout()->itemAt(1)->widget(), w.check_only_box);
    QCOMPARE(w.check_only_box->text(), "Check only");
    QVERIFY(!w.check_only_box->isChecked());
    // The bar with the name of the file under way beside it.
    QCOMPARE(layout->itemAt(5)->layout()->itemAt(0)->widget(), w.progress_bar);
    QCOMPARE(layout->itemAt(6)->widget(), w.log);
    const QList<int> stretches = {0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < layout->count(); ++i) QCOMPARE(layout->stretch(i), stretches[i]);

    QCOMPARE(w.file_list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(w.out_path_input->placeholderText(),
             "Select an output folder for the repaired copies...");
    QVERIFY(w.log->isReadOnly());
    QCOMPARE(w.progress_bar->minimum(), 0);

    // Before the first batch.
    QVERIFY(w.repair_btn->isEnabled());
    QVERIFY(!w.stop_btn->isEnabled());
    QVERIFY(w.progress_bar->isHidden());
    QCOMPARE(w.file_list->count(), 0);
    QVERIFY(w.out_path_input->text().isEmpty());
    QVERIFY(w.log->toPlainText().isEmpty());
    // Open folder waits for a batch that has a folder to show.
    for (auto* btn : panel.findChildren<QPushButton*>()) {
        const bool enabled =
            btn != w.stop_btn && btn->text() != "Open folder" && btn->text() != "Save report...";
        QCOMPARE(btn->isEnabled(), enabled);
    }

    // The handlers are slots under their own names; without a worker, Stop
    // does nothing at all.
    for (const char* slot :
         {"_add_files()", "_add_folder()", "_remove_selected()", "_clear_list()",
          "_browse_output_dir()", "_start_repair()", "_stop_repair()", "_on_progress(int,int)",
          "_on_done(nelvo::BatchResults)", "_on_failed(QString)"}) {
        QVERIFY2(panel.metaObject()->indexOfSlot(slot) >= 0, slot);
    }
    QVERIFY(QMetaObject::invokeMethod(&panel, "_stop_repair"));
    QVERIFY(w.log->toPlainText().isEmpty());
}

void PdfRepairPanelTest::fits_the_window_without_cutting_anything_off_data() {
    QTest::addColumn<bool>("at_minimum");
    QTest::addColumn<int>("lines");  // that the list and the log show at least
    // 700 by 700, less the main window's header row.
    QTest::newRow("window's first size") << false << 5;
    // As small as the window lets itself be made, on a small screen.
    QTest::newRow("minimum size") << true << 2;
}

void PdfRepairPanelTest::fits_the_window_without_cutting_anything_off() {
    QFETCH(bool, at_minimum);
    QFETCH(int, lines);
    const auto panel = make_panel();
    if (at_minimum) panel->resize(panel->minimumSizeHint());
    const PanelWidgets w = widgets_of(panel.get());
    w.progress_bar->show();  // as during and after a batch
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->layout()->activate();

    for (QWidget* widget : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isHidden()) continue;
        const QString name = widget->metaObject()->className();
        QVERIFY2(panel->rect().contains(widget->geometry()), qPrintable(name));
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     "the info text is cut off");
        } else {
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(name));
            QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(name));
        }
    }
    // The list and the log share the spare height and show several lines.
    const int line = w.file_list->fontMetrics().height();
    QVERIFY(w.file_list->height() >= lines * line);
    QVERIFY(w.log->height() >= lines * line);
    // The list's place (the list with the details below it) and the log
    // share the spare height equally; at its smallest, the list's place
    // needs the room of two views.
    const QWidget* list_and_details = w.file_list->parentWidget();
    if (!at_minimum) QVERIFY(qAbs(list_and_details->height() - w.log->height()) <= 2);
    QVERIFY(list_and_details->height() >= w.log->height() - 2);
}

void PdfRepairPanelTest::missing_info_boxes_data() {
    QTest::addColumn<bool>("with_file");
    QTest::addColumn<QString>("out_text");
    QTest::addColumn<QString>("box_text");
    const QString no_files = "Add at least one corrupted PDF to repair.";
    const QString no_output = "Choose an output folder for the repaired copies.";
    QTest::newRow("both missing: only the first box") << false << "" << no_files;
    QTest::newRow("no files") << false << "/tmp/out" << no_files;
    QTest::newRow("no output folder") << true << "" << no_output;
    QTest::newRow("white space only") << true << " \t  " << no_output;
}

void PdfRepairPanelTest::missing_info_boxes() {
    QFETCH(bool, with_file);
    QFETCH(QString, out_text);
    QFETCH(QString, box_text);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    if (with_file) w.add({"/tmp/a.pdf"});
    w.out_path_input->setText(out_text);

    DialogAnswerer answerer(press_ok);
    w.repair_btn->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, "message box");
    QCOMPARE(answerer.seen[0].title, "Missing info");
    QCOMPARE(answerer.seen[0].text, box_text);
    QCOMPARE(answerer.seen[0].button_count, 1);
    // Nothing started and nothing changed.
    QVERIFY(w.repair_btn->isEnabled());
    QVERIFY(!w.stop_btn->isEnabled());
    QVERIFY(w.progress_bar->isHidden());
    QVERIFY(w.log->toPlainText().isEmpty());
    QCOMPARE(w.out_path_input->text(), out_text);
}

void PdfRepairPanelTest::add_files_keeps_the_dialog_order_and_skips_listed_files() {
    QTemporaryDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.txt"}) write_file(dir.filePath(name), "x");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({"already/there.pdf"});
    const QString there = QFileInfo("already/there.pdf").absoluteFilePath();

    {
        DialogAnswerer answerer(choose_files(dir.path(), {"c.txt", "b.pdf"}));
        w.click("Add file(s)...");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].kind, "file dialog");
        QCOMPARE(answerer.seen[0].title, "Select corrupted PDF(s)");
    }
    {
        // The dialog opens where the last files came from; b.pdf is listed.
        DialogAnswerer answerer(choose_files(dir.path(), {"b.pdf", "a.pdf"}));
        w.click("Add file(s)...");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].directory, dir.path());
    }
    {
        DialogAnswerer answerer(cancel);
        w.click("Add file(s)...");
        QCOMPARE(answerer.seen.size(), 1);
    }
    QCOMPARE(w.entries(), QStringList({there, dir.filePath("c.txt"), dir.filePath("b.pdf"),
                                       dir.filePath("a.pdf")}));
}

void PdfRepairPanelTest::add_folder_appends_pdf_entries_in_code_point_order() {
    QTemporaryDir dir;
    for (const char* name : {"b.pdf", "A.PDF", "notes.txt", ".hidden.pdf", "c.Pdf", "d.pdf.txt"}) {
        write_file(dir.filePath(name), "x");
    }
    QVERIFY(QDir(dir.path()).mkpath("old.pdf/inner.pdf"));
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    {
        DialogAnswerer answerer(choose_folder(dir.path()));
        w.click("Add folder...");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, "Select a folder of corrupted PDFs");
    }
    QStringList expected;
    for (const char* name : {".hidden.pdf", "A.PDF", "b.pdf", "c.Pdf", "old.pdf"}) {
        expected.append(joined(dir.path(), name));
    }
    QCOMPARE(w.entries(), expected);

    // Once more, also through another spelling of the folder: every file is
    // listed already. The dialog opens at the folder chosen last.
    for (const QString& again : {dir.path(), dir.path() + "/./"}) {
        DialogAnswerer answerer(choose_folder(again));
        w.click("Add folder...");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].directory, dir.path());
    }
    QCOMPARE(w.entries(), expected);
    {
        DialogAnswerer cancelled(cancel);
        w.click("Add folder...");
        QCOMPARE(cancelled.seen.size(), 1);
    }
    QCOMPARE(w.entries(), expected);
}

void PdfRepairPanelTest::folder_listing_joins_and_reports() {
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"), "x");
    // One separator between folder and name, none added after one present.
    const QStringList one = {joined(dir.path(), "a.pdf")};
    QCOMPARE(listed(dir.path()), one);
    QCOMPARE(listed(dir.path() + QDir::separator()), one);
    // Names beyond ASCII: code point order, not UTF-16 unit order.
    for (const QString& name : {QString::fromUtf8("\xef\xbd\x81.pdf"),         // U+FF41
                                QString::fromUtf8("\xf0\x9f\x98\x80.pdf")}) {  // U+1F600
        write_file(dir.filePath(name), "x");
    }
    QCOMPARE(listed(dir.path()).mid(1),
             QStringList({joined(dir.path(), QString::fromUtf8("\xef\xbd\x81.pdf")),
                          joined(dir.path(), QString::fromUtf8("\xf0\x9f\x98\x80.pdf"))}));

    for (const QString& bad : {dir.filePath("a.pdf"), dir.filePath("missing")}) {
        try {
            listed(bad);
            QFAIL("no error for a folder that cannot be listed");
        } catch (const nelvo::FileError& error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.startsWith("Cannot list the folder \"" + bad + "\": "), qPrintable(text));
            QVERIFY2(text.size() > QString("Cannot list the folder \"\": ").size() + bad.size(),
                     "no reason given");
        }
    }
}

void PdfRepairPanelTest::unlistable_folder_warns_and_appends_nothing() {
    // A folder that goes away between the choice and the listing, as a
    // removed drive does; a folder without read permission would still be
    // listable for root, who runs CI.
    QTemporaryDir parent;
    const QString folder = parent.filePath("gone");
    QVERIFY(QDir().mkpath(folder));
    write_file(folder + "/a.pdf", "x");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    DialogAnswerer answerer([&](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal) != nullptr) {
            choose_folder(folder, [&] { QDir(folder).removeRecursively(); })(modal);
        } else {
            press_ok(modal);
        }
    });
    w.click("Add folder...");
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].kind, "message box");
    QCOMPARE(answerer.seen[1].button_count, 1);
    QVERIFY2(answerer.seen[1].text.startsWith("Cannot list the folder \"" + folder + "\": "),
             qPrintable(answerer.seen[1].text));
    QVERIFY2(answerer.seen[1].text.contains("No such file or directory"),
             qPrintable(answerer.seen[1].text));
    QCOMPARE(w.file_list->count(), 0);
}

void PdfRepairPanelTest::browse_fills_the_output_field() {
    QTemporaryDir dir;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.out_path_input->setText("typed before");
    {
        DialogAnswerer cancelled(cancel);
        w.click("Browse...");
        QCOMPARE(cancelled.seen.size(), 1);
        QCOMPARE(cancelled.seen[0].title, "Select an output folder");
    }
    QCOMPARE(w.out_path_input->text(), "typed before");
    {
        DialogAnswerer answerer(choose_folder(dir.path()));
        w.click("Browse...");
    }
    QCOMPARE(w.out_path_input->text(), dir.path());
}

void PdfRepairPanelTest::remove_selected_takes_out_rows_that_are_apart() {
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    const QStringList rows = {"/r0", "/r1", "/r2", "/r3", "/r4", "/r5"};
    w.add(rows);

    w.click("Remove selected");  // nothing selected
    QCOMPARE(w.entries(), rows);

    for (int row : {4, 0, 2, 3}) w.file_list->item(row)->setSelected(true);
    w.click("Remove selected");
    QCOMPARE(w.entries(), QStringList({"/r1", "/r5"}));

    w.click("Clear");
    QCOMPARE(w.file_list->count(), 0);
}

void PdfRepairPanelTest::delete_keys_remove_the_selection_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Delete") << int(Qt::Key_Delete);
    QTest::newRow("Backspace") << int(Qt::Key_Backspace);
}

void PdfRepairPanelTest::delete_keys_remove_the_selection() {
    QFETCH(int, key);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    w.add({"/r0", "/r1", "/r2", "/r3"});
    w.file_list->item(1)->setSelected(true);
    w.file_list->item(3)->setSelected(true);

    // Elsewhere in the panel the key does nothing to the list.
    w.out_path_input->setFocus();
    QTest::keyClick(w.out_path_input, Qt::Key(key));
    QCOMPARE(w.file_list->count(), 4);

    w.file_list->setFocus();
    QTest::keyClick(w.file_list, Qt::Key(key));
    QCOMPARE(w.entries(), QStringList({"/r0", "/r2"}));
}

void PdfRepairPanelTest::drops_append_files_and_folders() {
    QTemporaryDir dir;
    write_file(dir.filePath("z.pdf"), "x");
    write_file(dir.filePath("notes.txt"), "x");
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    for (const char* name : {"b.pdf", "A.PDF", "skip.txt"}) {
        write_file(dir.filePath(QString("folder/") + name), "x");
    }
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({"/first"});
    QWidget* target = w.file_list->viewport();
    QVERIFY(target->acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("z.pdf")),
                  QUrl::fromLocalFile(dir.filePath("folder")),
                  QUrl::fromLocalFile(dir.filePath("notes.txt"))});
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE(
        w.entries(),
        QStringList({"/first", dir.filePath("z.pdf"), joined(dir.filePath("folder"), "A.PDF"),
                     joined(dir.filePath("folder"), "b.pdf"), dir.filePath("notes.txt")}));
}

void PdfRepairPanelTest::other_drops_are_refused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QList<QUrl>() << "/tmp/a.pdf";
    QTest::newRow("web address") << QList<QUrl>({QUrl("https://example.org/a.pdf")}) << "";
    QTest::newRow("local and web")
        << QList<QUrl>({QUrl::fromLocalFile("/tmp/a.pdf"), QUrl("https://example.org/b.pdf")})
        << "";
}

void PdfRepairPanelTest::other_drops_are_refused() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QWidget* target = w.file_list->viewport();

    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    QVERIFY(!drop.isAccepted());
    QTest::qWait(50);
    QCOMPARE(w.file_list->count(), 0);
}

void PdfRepairPanelTest::whole_batch_logs_results_and_summary() {
    QTemporaryDir in_dir;
    QTemporaryDir out_parent;
    write_file(in_dir.filePath("one.pdf"), small_pdf());
    write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
    write_file(in_dir.filePath("two.pdf"), small_pdf());
    // A folder that does not exist yet, typed with white space around it.
    const QString out_dir = out_parent.filePath("new/copies");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    const QStringList inputs = {in_dir.filePath("one.pdf"), in_dir.filePath("junk.pdf"),
                                in_dir.filePath("two.pdf")};
    w.add(inputs);
    w.out_path_input->setText("  " + out_dir + "\t");

    w.repair_btn->click();
    // While the batch runs.
    QVERIFY(!w.repair_btn->isEnabled());
    QVERIFY(w.stop_btn->isEnabled());
    QVERIFY(!w.progress_bar->isHidden());
    QCOMPARE(w.progress_bar->maximum(), files(3));
    QCOMPARE(w.progress_bar->value(), files(0));
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    QVERIFY(!w.stop_btn->isEnabled());
    QVERIFY(!w.progress_bar->isHidden());
    QCOMPARE(w.progress_bar->maximum(), files(3));
    QCOMPARE(w.progress_bar->value(), files(3));
    QCOMPARE(w.out_path_input->text(), "  " + out_dir + "\t");
    const QString no_objects = QString::fromStdString(nelvo::expected::no_objects_note());
    QCOMPARE(
        w.log_lines(),
        QStringList(
            {"Repairing 3 file(s)...", "Repairing one.pdf...", root_line(), "Repairing junk.pdf...",
             "Repairing two.pdf...", root_line(), "OK  one.pdf -- " + rebuilt_note() + ONE_PAGE,
             "FAIL junk.pdf -- " + no_objects, "OK  two.pdf -- " + rebuilt_note() + ONE_PAGE, "",
             "Done. 2 of 3 file(s) repaired.", folder_line(out_dir)}));
    // Each entry shows its outcome: the copy's name, a green or red mark,
    // and the plain sentence as its tooltip.
    QCOMPARE(w.entries(), QStringList({saved_as(inputs[0], "one.pdf"), inputs[1],
                                       saved_as(inputs[2], "two.pdf")}));
    QCOMPARE(shade_of(w.entry(0)), Shade::green);
    QCOMPARE(shade_of(w.entry(1)), Shade::red);
    QCOMPARE(shade_of(w.entry(2)), Shade::green);
    QCOMPARE(w.entry(0)->toolTip(), "Repaired: its one page is there.");
    QCOMPARE(w.entry(1)->toolTip(), "This is not a PDF file: it holds no PDF objects.");

    QCOMPARE(entries_of(out_dir), QStringList({"one.pdf", "two.pdf"}));
    QVERIFY(qpdf_accepts(out_dir + "/one.pdf"));
    QVERIFY(read_file(out_dir + "/one.pdf").startsWith(small_pdf()));
    QCOMPARE(read_file(inputs[0]), small_pdf());
}

// A file of two pages whose second page needs a content stream that the file
// lost: the copy keeps the first page.
void PdfRepairPanelTest::partly_recovered_file_shows_its_part_line_and_mark() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("cut.pdf"),
               "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
               "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>\nendobj\n"
               "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 9 0 R "
               ">>\nendobj\n");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    const QString input = in_dir.filePath("cut.pdf");
    w.add({input});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    const QString note =
        QString::fromStdString(nelvo::expected::partly_recovered_note(1, 2, true, true));
    const QStringList lines = w.log_lines();
    QVERIFY(lines.contains("PART cut.pdf -- " + note + " (1 of 2 pages)"));
    QVERIFY(lines.contains("Done. 0 of 1 file(s) repaired, 1 partly recovered."));
    QCOMPARE(w.entries(), QStringList({saved_as(input, "cut.pdf")}));
    QCOMPARE(shade_of(w.entry(0)), Shade::amber);
    QCOMPARE(w.entry(0)->toolTip(),
             "Partly recovered: 1 of 2 pages came back; the others are lost. If you have another "
             "copy of the file, try that one.");
    QVERIFY(qpdf_accepts(out_dir.filePath("cut.pdf")));
}

// Hands the URLs that the desktop would open to the test instead.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

void PdfRepairPanelTest::results_show_on_the_entries() {
    // Two inputs of one name: the log says "OK b.pdf" twice, the list tells
    // which one became "b (2).pdf".
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    QVERIFY(QDir(in_dir.path()).mkpath("scans"));
    QVERIFY(QDir(in_dir.path()).mkpath("old"));
    const QStringList inputs = {in_dir.filePath("scans/b.pdf"), in_dir.filePath("junk.pdf"),
                                in_dir.filePath("old/b.pdf")};
    write_file(inputs[0], small_pdf());
    write_file(inputs[1], "%PDF-1.4\nno objects\n");
    write_file(inputs[2], small_pdf());
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    run_batch(w, inputs, out_dir.path());

    QCOMPARE(w.entries(), QStringList({saved_as(inputs[0], "b.pdf"), inputs[1],
                                       saved_as(inputs[2], "b (2).pdf")}));
    const QList<Shade> shades = {Shade::green, Shade::red, Shade::green};
    for (int row = 0; row < 3; ++row) QCOMPARE(shade_of(w.entry(row)), shades[row]);
    QCOMPARE(w.entry(1)->toolTip(), "This is not a PDF file: it holds no PDF objects.");
    QCOMPARE(w.entry(2)->toolTip(), "Repaired: its one page is there.");
    QCOMPARE(entries_of(out_dir.path()), QStringList({"b (2).pdf", "b.pdf"}));
}

void PdfRepairPanelTest::save_to_takes_home_and_refuses_relative_paths_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("copies_in");  // under the home folder; empty: refused
    QTest::newRow("home alone") << "~"
                                << "";
    QTest::newRow("under home") << " ~/repaired "
                                << "repaired";
    QTest::newRow("relative") << "repaired" << QString();
    QTest::newRow("dot relative") << "./repaired" << QString();
    QTest::newRow("another user's home is not expanded") << "~someone/repaired" << QString();
}

void PdfRepairPanelTest::save_to_takes_home_and_refuses_relative_paths() {
    QFETCH(QString, typed);
    QFETCH(QString, copies_in);
    QTemporaryDir home;
    QTemporaryDir in_dir;
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore_home = qScopeGuard([&] { qputenv("HOME", saved_home); });
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("a.pdf")});
    w.out_path_input->setText(typed);

    DialogAnswerer answerer(press_ok);
    w.repair_btn->click();
    if (copies_in.isNull()) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, "Output folder");
        QVERIFY2(answerer.seen[0].text.startsWith("\"" + typed.trimmed() + "\" is not a full path"),
                 qPrintable(answerer.seen[0].text));
        QVERIFY(w.repair_btn->isEnabled());
        QVERIFY(w.log->toPlainText().isEmpty());
        QVERIFY(entries_of(home.path()).isEmpty());
        // Nothing of it is remembered.
        QVERIFY(!QSettings().contains("panel/output_folder"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
    QVERIFY(answerer.seen.isEmpty());
    const QString folder = copies_in.isEmpty() ? home.path() : home.filePath(copies_in);
    QCOMPARE(w.log_lines().last(), folder_line(folder));
    QCOMPARE(read_file(folder + "/a.pdf").left(small_pdf().size()), small_pdf());
    QCOMPARE(w.out_path_input->text(), typed);
    QVERIFY(!QDir(in_dir.filePath("~")).exists());
    QVERIFY(!QDir(QDir::current().filePath("~")).exists());
}

void PdfRepairPanelTest::open_folder_shows_the_copies() {
    QTemporaryDir in_dir;
    QTemporaryDir out_parent;
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    write_file(in_dir.filePath("junk.pdf"), "nothing\n");
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    const auto forget = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QPushButton* open_btn = w.button("Open folder");
    QVERIFY(open_btn != nullptr);

    // No copy written, no folder made: nothing to open.
    const QString out_dir = out_parent.filePath("copies");
    run_batch(w, {in_dir.filePath("junk.pdf")}, out_dir);
    QVERIFY(!open_btn->isEnabled());

    w.add({in_dir.filePath("a.pdf")});
    w.repair_btn->click();
    QVERIFY(!open_btn->isEnabled());  // while the batch runs
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
    QVERIFY(open_btn->isEnabled());
    // What is typed after the batch does not change the folder it wrote to.
    w.out_path_input->setText("/somewhere/else");
    open_btn->click();
    QCOMPARE(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(out_dir)}));
}

void PdfRepairPanelTest::folders_are_remembered_between_runs() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    QVERIFY(QDir(in_dir.path()).mkpath("scans"));
    write_file(in_dir.filePath("scans/a.pdf"), "x");
    {
        const auto panel = make_panel();
        const PanelWidgets w = widgets_of(panel.get());
        DialogAnswerer answerer([&](QWidget* modal) {
            const QString title = modal->windowTitle();
            choose_folder(title == "Select an output folder" ? out_dir.path()
                                                             : in_dir.filePath("scans"))(modal);
        });
        w.click("Browse...");
        w.click("Add folder...");
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(w.out_path_input->text(), out_dir.path());
    }
    // The next run.
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QCOMPARE(w.out_path_input->text(), out_dir.path());
    QCOMPARE(w.file_list->count(), 0);
    DialogAnswerer answerer(cancel);
    w.click("Add file(s)...");
    w.click("Add folder...");
    w.click("Browse...");
    QCOMPARE(answerer.seen.size(), 3);
    QCOMPARE(answerer.seen[0].directory, in_dir.filePath("scans"));
    QCOMPARE(answerer.seen[1].directory, in_dir.filePath("scans"));
    QCOMPARE(answerer.seen[2].directory, out_dir.path());

    // A folder typed in, as typed, once a batch starts with it.
    QTemporaryDir home;
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore_home = qScopeGuard([&] { qputenv("HOME", saved_home); });
    w.out_path_input->setText(" ~/typed ");
    w.add({"/nowhere/a.pdf"});
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
    QCOMPARE(widgets_of(make_panel().get()).out_path_input->text(), "~/typed");
}

void PdfRepairPanelTest::command_line_inputs_join_the_list() {
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"), "x");
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    write_file(dir.filePath("folder/b.pdf"), "x");
    write_file(dir.filePath("folder/notes.txt"), "x");
    const QString saved_cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto restore_cwd = qScopeGuard([&] { QDir::setCurrent(saved_cwd); });
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    // Relative to the working folder, a folder, and a file given twice.
    w.add({"a.pdf", "folder", dir.filePath("a.pdf")});

    QCOMPARE(w.entries(),
             QStringList({dir.filePath("a.pdf"), joined(dir.filePath("folder"), "b.pdf")}));
    // Ready to start: Repair takes the keyboard.
    QTRY_COMPARE(panel->focusWidget(), w.repair_btn);
}

void PdfRepairPanelTest::add_folder_without_pdfs_says_so() {
    QTemporaryDir dir;
    write_file(dir.filePath("notes.txt"), "x");
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    write_file(dir.filePath("sub/deeper.pdf"), "x");  // subfolders are not entered
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    DialogAnswerer answerer([&](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal) != nullptr) {
            choose_folder(dir.path())(modal);
        } else {
            press_ok(modal);
        }
    });
    w.click("Add folder...");
    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].kind, "message box");
    QCOMPARE(answerer.seen[1].title, "No PDF files");
    QCOMPARE(answerer.seen[1].text, "The folder \"" + QDir::toNativeSeparators(dir.path()) +
                                        "\" holds no files ending in .pdf.");
    QCOMPARE(answerer.seen[1].button_count, 1);
    QCOMPARE(w.file_list->count(), 0);
}

void PdfRepairPanelTest::same_file_is_listed_once() {
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"), small_pdf());
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    QVERIFY(QFile::link(dir.filePath("a.pdf"), dir.filePath("link.pdf")));
    std::filesystem::create_hard_link(nelvo::to_path(dir.filePath("a.pdf")),
                                      nelvo::to_path(dir.filePath("hard.pdf")));
    // A copy with the same size and time is another file all the same.
    write_file(dir.filePath("copy.pdf"), small_pdf());
    QFile original(dir.filePath("a.pdf"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QDateTime time = original.fileTime(QFileDevice::FileModificationTime);
    QFile copy(dir.filePath("copy.pdf"));
    QVERIFY(copy.open(QIODevice::ReadWrite));
    QVERIFY(copy.setFileTime(time, QFileDevice::FileModificationTime));
    copy.close();
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    w.add({dir.filePath("a.pdf"), dir.filePath("link.pdf"), dir.filePath("hard.pdf"),
           dir.filePath("sub/../a.pdf"), dir.filePath("copy.pdf"), dir.filePath("gone.pdf"),
           dir.filePath("gone.pdf")});
    QCOMPARE(w.entries(), QStringList({dir.filePath("a.pdf"), dir.filePath("copy.pdf"),
                                       dir.filePath("gone.pdf")}));

    // Once removed, it can come back.
    w.entry(0)->setSelected(true);
    w.click("Remove selected");
    w.add({dir.filePath("link.pdf")});
    QCOMPARE(w.entries(), QStringList({dir.filePath("copy.pdf"), dir.filePath("gone.pdf"),
                                       dir.filePath("link.pdf")}));
}

void PdfRepairPanelTest::second_batch_follows_the_first() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    write_file(in_dir.filePath("b.pdf"), small_pdf());
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    run_batch(w, {in_dir.filePath("a.pdf"), in_dir.filePath("b.pdf")}, out_dir.path());
    const QStringList first = w.log_lines();
    QCOMPARE(first.last(), folder_line(out_dir.path()));
    QCOMPARE(first[first.size() - 2], "Done. 2 of 2 file(s) repaired.");
    QCOMPARE(w.progress_bar->value(), files(2));

    // The new batch takes the last one's outcomes off the entries at once.
    w.entry(0)->setSelected(true);
    w.click("Remove selected");
    QCOMPARE(w.entries(), QStringList({saved_as(in_dir.filePath("b.pdf"), "b.pdf")}));
    // The first batch's copy of b.pdf is there: the user lets it be replaced.
    DialogAnswerer answerer([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
            if (button->text() == "Replace") return button->click();
        }
        cancel(modal);
    });
    w.repair_btn->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(w.entries(), QStringList({in_dir.filePath("b.pdf")}));
    QCOMPARE(shade_of(w.entry(0)), Shade::none);
    QVERIFY(w.entry(0)->toolTip().isEmpty());
    QCOMPARE(w.progress_bar->maximum(), files(1));
    QCOMPARE(w.progress_bar->value(), files(0));
    QVERIFY(!w.repair_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    // The copy of the first batch stays; this one gets a name of its own.
    QCOMPARE(w.log_lines(),
             first + QStringList({"Repairing 1 file(s)...", "Repairing b.pdf...", root_line(),
                                  "OK  b.pdf -- " + rebuilt_note() + ONE_PAGE, "",
                                  "Done. 1 of 1 file(s) repaired.", folder_line(out_dir.path())}));
    QCOMPARE(w.entries(), QStringList({saved_as(in_dir.filePath("b.pdf"), "b.pdf")}));
    QCOMPARE(w.progress_bar->value(), files(1));
    QVERIFY(!w.stop_btn->isEnabled());
    // The log has grown past its height and still shows its last line.
    const QScrollBar* bar = w.log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void PdfRepairPanelTest::unusable_output_folder_is_told_before_anything_starts() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    write_file(in_dir.filePath("c.pdf"), small_pdf());
    // An output folder that cannot be made: the user is told before any
    // file is read, and the folder is not remembered.
    write_file(out_dir.filePath("blocker"), small_pdf());
    const QString blocked = out_dir.filePath("blocker/out");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QSettings().remove("panel/output_folder");
    DialogAnswerer answerer(press_ok);

    run_batch(w, {in_dir.filePath("a.pdf"), in_dir.filePath("c.pdf")}, blocked);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, "Output folder");
    QCOMPARE(answerer.seen[0].text,
             "Cannot create the folder \"" + blocked + "\": Not a directory");
    QVERIFY(w.log_lines().isEmpty());
    QVERIFY(!QSettings().contains("panel/output_folder"));
    for (int row = 0; row < w.file_list->count(); ++row)
        QCOMPARE(shade_of(w.entry(row)), Shade::none);
    QVERIFY(w.repair_btn->isEnabled());
    QVERIFY(!w.stop_btn->isEnabled());
    QVERIFY(w.progress_bar->isHidden());
    QCOMPARE(entries_of(out_dir.path()), QStringList({"blocker"}));
}

void PdfRepairPanelTest::names_reach_the_log_as_plain_text() {
    // Linux allows any of these characters in a name; the log must show
    // them, not read them as markup.
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    const QString name = "<b>bold &amp; <i>x.pdf";
    write_file(in_dir.filePath(name), small_pdf());
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    run_batch(w, {in_dir.filePath(name)}, out_dir.path());

    QCOMPARE(w.log_lines(),
             QStringList({"Repairing 1 file(s)...", "Repairing " + name + "...", root_line(),
                          "OK  " + name + " -- " + rebuilt_note() + ONE_PAGE, "",
                          "Done. 1 of 1 file(s) repaired.", folder_line(out_dir.path())}));
}

void PdfRepairPanelTest::stop_finishes_the_file_under_way_and_counts_it() {
    QTemporaryDir out_dir;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add(large_inputs);
    w.out_path_input->setText(out_dir.path());

    // Stop twice as soon as the first file is under way. A large file takes
    // a few milliseconds: a look at the log every few steps of the event loop
    // could come only once the batch is over.
    QObject context;
    bool stopped = false;
    QStringList last_lines;
    bool stop_enabled = false;
    bool repair_enabled = true;
    QObject::connect(
        w.log, &QTextEdit::textChanged, &context,
        [&] {
            if (stopped || !w.log_lines().contains("Repairing large1.pdf...")) return;
            stopped = true;
            w.stop_btn->click();
            last_lines.append(w.log_lines().last());
            w.stop_btn->click();
            last_lines.append(w.log_lines().last());
            stop_enabled = w.stop_btn->isEnabled();
            repair_enabled = w.repair_btn->isEnabled();
        },
        Qt::QueuedConnection);
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
    QCOMPARE(last_lines, QStringList({"Stopping...", "Stopping..."}));
    QVERIFY(stop_enabled);
    QVERIFY(!repair_enabled);
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);

    // Only the files done count; the one under way at the stop was finished.
    const QStringList copies = entries_of(out_dir.path());
    const int done = static_cast<int>(copies.size());
    QVERIFY(done >= 1);
    QVERIFY2(done < LARGE_COUNT, "the stop came too late to be seen");
    QStringList expected_copies;
    for (int i = 1; i <= done; ++i) expected_copies.append(QString("large%1.pdf").arg(i));
    QCOMPARE(copies, expected_copies);
    QCOMPARE(w.progress_bar->maximum(), files(LARGE_COUNT));
    QCOMPARE(w.progress_bar->value(), files(done));
    const QStringList lines = w.log_lines();
    QCOMPARE(lines.count("Stopping..."), 2);
    QCOMPARE(lines.last(), folder_line(out_dir.path()));
    QCOMPARE(lines[lines.size() - 2], QString("%1 file(s) not started.").arg(LARGE_COUNT - done));
    QCOMPARE(lines[lines.size() - 3], QString("Done. %1 of %1 file(s) repaired.").arg(done));
    QCOMPARE(lines.filter(QRegularExpression("^OK  ")).size(), done);
    // The files that the stop left undone show no outcome.
    for (int row = 0; row < LARGE_COUNT; ++row)
        QCOMPARE(shade_of(w.entry(row)) == Shade::green, row < done);
    QVERIFY(!lines.contains(QString("Repairing large%1.pdf...").arg(done + 1)));
    QVERIFY(!w.stop_btn->isEnabled());
}

void PdfRepairPanelTest::destroying_during_a_batch_finishes_the_file_under_way() {
    QTemporaryDir out_dir;
    auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add(large_inputs);
    w.out_path_input->setText(out_dir.path());

    // Destroyed as soon as the first file is under way (see above).
    QObject context;
    QObject::connect(
        w.log, &QTextEdit::textChanged, &context,
        [&] {
            if (!panel || !w.log_lines().contains("Repairing large1.pdf...")) return;
            // As when the program ends without closing its window first.
            panel.reset();  // while large1.pdf is being repaired
        },
        Qt::QueuedConnection);
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!panel, 30000);

    // The thread has ended (no abort), the copy under way is whole, the rest
    // was never started, and no temporary file is left.
    const QStringList copies = entries_of(out_dir.path());
    QVERIFY(!copies.isEmpty());
    QVERIFY2(copies.size() < LARGE_COUNT, "the close came too late to be seen");
    for (int i = 0; i < copies.size(); ++i) {
        QCOMPARE(copies[i], QString("large%1.pdf").arg(i + 1));
        const QString copy = out_dir.filePath(copies[i]);
        const QByteArray bytes = read_file(copy);
        QVERIFY(bytes.startsWith(read_file(large_inputs[i])));
        QVERIFY(bytes.endsWith("%%EOF\n"));
        QVERIFY(qpdf_accepts(copy));
    }
    // Queued signals of the ended batch reach nobody.
    QTest::qWait(50);
}

void PdfRepairPanelTest::copies_never_land_on_inputs() {
    // The second input stands where the first one's copy would go.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("d1") && QDir(dir.path()).mkpath("d2"));
    const QByteArray second = large_pdf(1000);
    write_file(dir.filePath("d1/a.pdf"), small_pdf());
    write_file(dir.filePath("d2/a.pdf"), second);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    DialogAnswerer answerer(cancel);  // no question may come up
    run_batch(w, {dir.filePath("d1/a.pdf"), dir.filePath("d2/a.pdf")}, dir.filePath("d2"));

    QCOMPARE(answerer.seen.size(), 0);
    QVERIFY(w.log_lines().contains("Done. 2 of 2 file(s) repaired."));
    QCOMPARE(entries_of(dir.filePath("d2")), QStringList({"a (2).pdf", "a (3).pdf", "a.pdf"}));
    QCOMPARE(read_file(dir.filePath("d2/a.pdf")), second);
    QVERIFY(read_file(dir.filePath("d2/a (2).pdf")).startsWith(small_pdf()));
    QVERIFY(read_file(dir.filePath("d2/a (3).pdf")).startsWith(second));
    QVERIFY(qpdf_accepts(dir.filePath("d2/a (3).pdf")));
}

void PdfRepairPanelTest::existing_files_are_asked_about_once_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("copies");  // empty: the batch does not start
    QTest::newRow("Replace") << "Replace" << QStringList({"a.pdf", "b.pdf", "r.pdf"});
    QTest::newRow("Keep both") << "Keep both"
                               << QStringList(
                                      {"a (2).pdf", "a.pdf", "b.pdf", "r (2).pdf", "r.pdf"});
    QTest::newRow("Cancel") << "Cancel" << QStringList();
}

void PdfRepairPanelTest::existing_files_are_asked_about_once() {
    QFETCH(QString, answer);
    QFETCH(QStringList, copies);
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    for (const char* name : {"a.pdf", "b.pdf", "r.pdf"}) {
        write_file(in_dir.filePath(name), small_pdf());
    }
    // Two files of the user's, unrelated to the batch, one of them read-only.
    const QByteArray theirs = "the user's own file\n";
    write_file(out_dir.filePath("a.pdf"), theirs);
    write_file(out_dir.filePath("r.pdf"), theirs);
    QVERIFY(QFile::setPermissions(out_dir.filePath("r.pdf"), QFile::ReadOwner | QFile::ReadGroup));
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    DialogAnswerer answerer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return cancel(modal);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer) return button->click();
        }
        cancel(modal);
    });
    w.file_list->addItems(
        {in_dir.filePath("a.pdf"), in_dir.filePath("b.pdf"), in_dir.filePath("r.pdf")});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();
    if (!copies.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, "message box");
    QCOMPARE(answerer.seen[0].title, "Replace existing files?");
    QCOMPARE(answerer.seen[0].text,
             QString::fromStdString(nelvo::messages::existing_files_text(1, 1)));
    // Replace, Keep both, Cancel, and the button that shows the files.
    QCOMPARE(answerer.seen[0].button_count, 4);
    QCOMPARE(answerer.seen[0].details, "Replaced:\n" + out_dir.filePath("a.pdf") +
                                           "\n\nRead-only, never replaced:\n" +
                                           out_dir.filePath("r.pdf"));
    QCOMPARE(read_file(out_dir.filePath("r.pdf")), theirs);
    QFile::setPermissions(out_dir.filePath("r.pdf"), QFile::ReadOwner | QFile::WriteOwner);
    if (copies.isEmpty()) {
        // Nothing started and nothing changed.
        QVERIFY(w.repair_btn->isEnabled());
        QVERIFY(w.progress_bar->isHidden());
        QVERIFY(w.log->toPlainText().isEmpty());
        QCOMPARE(entries_of(out_dir.path()), QStringList({"a.pdf", "r.pdf"}));
        QCOMPARE(read_file(out_dir.filePath("a.pdf")), theirs);
        return;
    }
    QCOMPARE(entries_of(out_dir.path()), copies);
    const QStringList lines = w.log_lines();
    if (answer == "Replace") {
        QVERIFY(read_file(out_dir.filePath("a.pdf")).startsWith(small_pdf()));
        const QString note =
            QString::fromStdString(nelvo::expected::read_only_output_note("r.pdf"));
        QVERIFY2(lines.contains("FAIL r.pdf -- " + note), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("Done. 2 of 3 file(s) repaired."));
    } else {
        QCOMPARE(read_file(out_dir.filePath("a.pdf")), theirs);
        QVERIFY(qpdf_accepts(out_dir.filePath("a (2).pdf")));
        QVERIFY(lines.contains("Done. 3 of 3 file(s) repaired."));
    }
}

void PdfRepairPanelTest::undecodable_names_are_listed_and_repaired() {
#ifdef _WIN32
    QSKIP("names on Windows are UTF-16, which every name is");
#else
    // Names from another system: Latin-1 bytes, no valid UTF-8. Both show
    // as the same text, and are still two files.
    QTemporaryDir dir;
    // Made before the names are removed, so that it goes after them.
    QTemporaryDir out_dir;
    const std::filesystem::path folder = nelvo::to_path(dir.path());
    const std::filesystem::path odd = folder / std::string("r\xe9sum\xe9.pdf");
    const std::filesystem::path other = folder / std::string("r\xe8sum\xe8.pdf");
    for (const auto& path : {odd, other}) {
        std::ofstream out(path, std::ios::binary);
        const QByteArray data = small_pdf();
        out.write(data.constData(), data.size());
    }
    write_file(dir.filePath("a.pdf"), small_pdf());
    write_file(dir.filePath("z.pdf"), small_pdf());
    // QTemporaryDir cannot remove what it cannot name.
    struct RemoveOddNames {
        std::vector<std::filesystem::path> paths;
        ~RemoveOddNames() {
            std::error_code ignored;
            for (const auto& path : paths) std::filesystem::remove(path, ignored);
        }
    } remove_odd_names{{odd, other}};
    const QString odd_text = nelvo::to_qstring(odd);
    QVERIFY(odd_text.contains(QChar::ReplacementCharacter));
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());

    {
        DialogAnswerer answerer(choose_folder(dir.path()));
        w.click("Add folder...");
        QCOMPARE(answerer.seen.size(), 1);
    }
    QCOMPARE(nelvo::to_qstring(other), odd_text);
    QCOMPARE(w.entries(), QStringList({joined(dir.path(), "a.pdf"), odd_text, odd_text,
                                       joined(dir.path(), "z.pdf")}));
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    QVERIFY(w.log_lines().contains("Done. 4 of 4 file(s) repaired."));
    // Its bytes that are no text are shown escaped.
    QVERIFY(w.log_lines().contains(QString::fromStdString(nelvo::report::file_start_line(odd))));
    // The copy bears the input's name byte for byte.
    const std::filesystem::path copy = nelvo::to_path(out_dir.path()) / odd.filename();
    const std::filesystem::path other_copy = nelvo::to_path(out_dir.path()) / other.filename();
    remove_odd_names.paths.push_back(copy);
    remove_odd_names.paths.push_back(other_copy);
    QVERIFY(std::filesystem::exists(copy));
    QVERIFY(std::filesystem::exists(other_copy));
    // qpdf is handed a name it can be given.
    std::filesystem::create_hard_link(copy, nelvo::to_path(out_dir.filePath("check.pdf")));
    QVERIFY(qpdf_accepts(out_dir.filePath("check.pdf")));
#endif
}

void PdfRepairPanelTest::protected_file_asks_for_its_password_until_it_is_right() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    const QString input = in_dir.filePath("protected.pdf");
    write_protected_pdf(input);
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({input});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();

    QDialog* first = wait_for_password_dialog(panel.get());
    QVERIFY(first != nullptr);
    QVERIFY(first->isModal());
    QVERIFY(!w.repair_btn->isEnabled());
    QVERIFY(w.stop_btn->isEnabled());
    // The file's name alone, no word of a wrong password yet.
    QStringList texts;
    for (auto* label : first->findChildren<QLabel*>()) texts.append(label->text());
    QVERIFY2(texts.join('\n').contains("\"protected.pdf\""), qPrintable(texts.join('\n')));
    QVERIFY(!texts.join('\n').contains(in_dir.path()));
    QVERIFY(!texts.join('\n').contains("not right"));
    // A masked field with the focus, then the check box, then the buttons;
    // Return repairs.
    auto* field = first->findChild<QLineEdit*>();
    auto* check = first->findChild<QCheckBox*>();
    QVERIFY(field != nullptr && check != nullptr);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(check->text(), "Use it for the remaining files of this batch");
    QVERIFY(!check->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), field);
    for (auto* button : first->findChildren<QPushButton*>()) {
        QCOMPARE(button->isDefault(), button->text() == "Repair with password");
    }

    // A wrong password: asked again, and told so.
    type_password(first, "not the password");
    QVERIFY(!first->isVisible());
    QDialog* second = wait_for_password_dialog(panel.get());
    QVERIFY(second != nullptr);
    QVERIFY(second != first);
    texts.clear();
    for (auto* label : second->findChildren<QLabel*>()) texts.append(label->text());
    QVERIFY2(texts.join('\n').contains("not right"), qPrintable(texts.join('\n')));
    // Tab goes from the field to the check box, then to the buttons; the
    // password is typed and Repair clicked.
    field = second->findChild<QLineEdit*>();
    check = second->findChild<QCheckBox*>();
    QVERIFY(field != nullptr && check != nullptr);
    QTRY_COMPARE(QApplication::focusWidget(), field);
    enter_password(second, PASSWORD);
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), check);
    QStringList buttons;
    QPushButton* repair = nullptr;
    for (int k = 0; k < 2; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(button != nullptr);
        buttons.append(button->text());
        if (button->text() == "Repair with password") repair = button;
    }
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Repair with password", "Skip this file"}));
    QTest::mouseClick(repair, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);

    QVERIFY(password_dialog(panel.get()) == nullptr);
    const QStringList lines = w.log_lines();
    bool repaired = false;
    for (const QString& line : lines) repaired |= line.startsWith("OK  protected.pdf -- ");
    QVERIFY2(repaired, qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("Done. 1 of 1 file(s) repaired."));
    QCOMPARE(entries_of(out_dir.path()), QStringList({"protected.pdf"}));
}

void PdfRepairPanelTest::skipped_protected_file_needs_its_password() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    const QString input = in_dir.filePath("protected.pdf");
    write_protected_pdf(input);
    write_file(in_dir.filePath("plain.pdf"), small_pdf());
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({input, in_dir.filePath("plain.pdf")});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();

    QDialog* dialog = wait_for_password_dialog(panel.get());
    QVERIFY(dialog != nullptr);
    // Escape skips the file, even with something typed; the batch goes on.
    auto* field = dialog->findChild<QLineEdit*>();
    QTest::keyClicks(field, PASSWORD);
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);

    const QStringList lines = w.log_lines();
    QVERIFY2(lines.contains("FAIL protected.pdf -- " + needs_password_note()),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("OK  plain.pdf -- " + rebuilt_note() + ONE_PAGE));
    QVERIFY(lines.contains("Done. 1 of 2 file(s) repaired."));
    QCOMPARE(entries_of(out_dir.path()), QStringList({"plain.pdf"}));
    QCOMPARE(shade_of(w.entry(0)), Shade::red);
}

void PdfRepairPanelTest::password_for_the_remaining_files_is_asked_once() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_protected_pdf(in_dir.filePath("first.pdf"));
    write_protected_pdf(in_dir.filePath("second.pdf"));
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("first.pdf"), in_dir.filePath("second.pdf")});
    w.out_path_input->setText(out_dir.path());

    // Every dialog shown is counted and answered with the password, the box
    // ticked.
    int asked = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QDialog* dialog = password_dialog(panel.get());
        if (dialog == nullptr) return;
        ++asked;
        auto* check = dialog->findChild<QCheckBox*>();
        QTest::keyClick(check, Qt::Key_Space);
        QVERIFY(check->isChecked());
        type_password(dialog, PASSWORD);
    });
    answerer.start(10);
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);
    answerer.stop();

    QCOMPARE(asked, 1);
    const QStringList lines = w.log_lines();
    QVERIFY2(lines.contains("Done. 2 of 2 file(s) repaired."), qPrintable(lines.join('\n')));
    QCOMPARE(entries_of(out_dir.path()), QStringList({"first.pdf", "second.pdf"}));
}

void PdfRepairPanelTest::stop_while_the_password_is_asked_ends_the_batch() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_protected_pdf(in_dir.filePath("protected.pdf"));
    write_file(in_dir.filePath("plain.pdf"), small_pdf());
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("protected.pdf"), in_dir.filePath("plain.pdf")});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();

    QPointer<QDialog> dialog = wait_for_password_dialog(panel.get());
    QVERIFY(dialog != nullptr);
    // The window stays live behind the dialog: Stop is pressed there.
    w.stop_btn->click();
    QVERIFY(dialog == nullptr || !dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);

    // The file waiting was skipped, and no file started after it.
    const QStringList lines = w.log_lines();
    QVERIFY2(lines.contains("FAIL protected.pdf -- " + needs_password_note()),
             qPrintable(lines.join('\n')));
    QVERIFY(!lines.contains("Repairing plain.pdf..."));
    QVERIFY(lines.contains("Done. 0 of 1 file(s) repaired."));
    QVERIFY(entries_of(out_dir.path()).isEmpty());
    QVERIFY(password_dialog(panel.get()) == nullptr);
}

void PdfRepairPanelTest::destroying_while_the_password_is_asked_skips_the_file() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_protected_pdf(in_dir.filePath("protected.pdf"));
    write_file(in_dir.filePath("plain.pdf"), small_pdf());
    if (QTest::currentTestFailed()) return;
    auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("protected.pdf"), in_dir.filePath("plain.pdf")});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();

    QPointer<QDialog> dialog = wait_for_password_dialog(panel.get());
    QVERIFY(dialog != nullptr);
    // Returns at all only if the waiting batch was answered and stopped.
    panel.reset();
    QVERIFY(dialog == nullptr);
    QVERIFY(entries_of(out_dir.path()).isEmpty());
    // Queued signals of the ended batch reach nobody.
    QTest::qWait(50);
}

void PdfRepairPanelTest::passwords_reach_no_log_line_and_no_setting() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_protected_pdf(in_dir.filePath("protected.pdf"));
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("protected.pdf")});
    w.out_path_input->setText(out_dir.path());

    // A wrong password (not ASCII, so its bytes are UTF-8's), then the right
    // one.
    const QString wrong = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f-Passw\xc3\xb6rter");
    QStringList answers = {wrong, PASSWORD};
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QDialog* dialog = password_dialog(panel.get());
        if (dialog == nullptr || answers.isEmpty()) return;
        type_password(dialog, answers.takeFirst());
    });
    answerer.start(10);
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);
    answerer.stop();
    QVERIFY(answers.isEmpty());

    const QStringList lines = w.log_lines();
    QVERIFY2(lines.contains("Done. 1 of 1 file(s) repaired."), qPrintable(lines.join('\n')));
    for (const QString& line : lines) {
        QVERIFY2(!line.contains(PASSWORD) && !line.contains(wrong), qPrintable(line));
        QVERIFY(!line.toUtf8().contains(wrong.toUtf8()));
    }
    QVERIFY(!w.entry(0)->toolTip().contains(PASSWORD));
    QSettings settings;
    for (const QString& key : settings.allKeys()) {
        QVERIFY(!settings.value(key).toString().contains(PASSWORD));
    }
    settings.sync();
    const QByteArray stored = read_file(settings.fileName());
    QVERIFY(!stored.contains(PASSWORD.toUtf8()) && !stored.contains(wrong.toUtf8()));
}

void PdfRepairPanelTest::outcomes_show_as_each_file_is_done() {
    QTemporaryDir out_dir;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add(large_inputs.mid(0, 2));
    w.out_path_input->setText(out_dir.path());

    // At the moment the second file starts, as the log tells it, the first
    // one shows its outcome and the second none; the batch's end is still
    // to come.
    QObject context;
    bool seen = false;
    Shade first = Shade::none;
    Shade second = Shade::green;
    QString tooltip;
    QString file_label;
    bool running = false;
    QObject::connect(w.log, &QTextEdit::textChanged, &context, [&] {
        if (seen || !w.log_lines().contains("Repairing large2.pdf...")) return;
        seen = true;
        first = shade_of(w.entry(0));
        second = shade_of(w.entry(1));
        tooltip = w.entry(0)->toolTip();
        running = !w.repair_btn->isEnabled();
        for (auto* label : panel->findChildren<QLabel*>()) {
            if (label->accessibleName() == "File under way") file_label = label->text();
        }
    });
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);
    QVERIFY(seen);
    QVERIFY(running);
    QCOMPARE(first, Shade::green);
    QCOMPARE(second, Shade::none);
    QCOMPARE(tooltip, "Repaired: its one page is there.");
    QCOMPARE(file_label, "Repairing large2.pdf...");
    QCOMPARE(shade_of(w.entry(1)), Shade::green);
    // The log keeps its order: the result lines come together at the end.
    const QStringList lines = w.log_lines();
    QVERIFY(lines.indexOf("Repairing large2.pdf...") < lines.indexOf(QRegularExpression("OK  .*")));
}

void PdfRepairPanelTest::details_area_shows_the_selected_outcome_in_full_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("lines");  // that the details hold, beside the notes
    QTest::newRow("repaired") << 0
                              << QStringList({"ok.pdf -- Repaired", "Pages kept: 1 of 1", "  1",
                                              "Copy: ok.pdf"});
    QTest::newRow("partly recovered")
        << 1
        << QStringList({"cut.pdf -- Partly recovered", "Pages kept: 1 of 2", "  1", "Pages lost: 2",
                        "Copy: cut.pdf"});
    QTest::newRow("not repaired") << 2
                                  << QStringList(
                                         {"junk.pdf -- Not repaired", "No copy was written."});
}

void PdfRepairPanelTest::details_area_shows_the_selected_outcome_in_full() {
    QFETCH(int, row);
    QFETCH(QStringList, lines);
    const OutcomeFiles files;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QVERIFY(w.details->toPlainText().isEmpty());
    run_batch(w, files.inputs, files.out_dir.path());

    // After the batch the first file's outcome shows, with nothing selected.
    QVERIFY(w.details->toPlainText().startsWith("ok.pdf -- Repaired\n"));
    QVERIFY(w.file_list->selectedItems().isEmpty());
    w.file_list->setCurrentRow(row);
    const QStringList shown = w.details->toPlainText().split('\n');
    for (const QString& line : lines) QVERIFY2(shown.contains(line), qPrintable(line));
    const nelvo::RepairResult result = files.outcome_of(row);
    QVERIFY(shown.contains(QString::fromStdString(nelvo::messages::plain_sentence(result))));
    for (const std::string& note : nelvo::messages::note_texts(result)) {
        QVERIFY2(shown.contains("- " + QString::fromStdString(note)), note.c_str());
    }
    QVERIFY(shown.contains("Input: " + files.inputs[row]));
    QCOMPARE(shown.contains("Saved in: " + QDir::cleanPath(files.out_dir.path())), row != 2);
    // The tooltip says the plain sentence.
    QCOMPARE(w.entry(row)->toolTip(),
             QString::fromStdString(nelvo::messages::plain_sentence(result)));

    // Another selection shows another file; the next batch clears them.
    w.file_list->setCurrentRow((row + 1) % 3);
    QVERIFY(!w.details->toPlainText().split('\n').contains(lines.first()));
}

void PdfRepairPanelTest::save_report_writes_text_or_json_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << "report.txt" << false;
    QTest::newRow("JSON") << "report.json" << true;
    QTest::newRow("JSON Lines") << "report.jsonl" << true;
}

void PdfRepairPanelTest::save_report_writes_text_or_json() {
    QFETCH(QString, name);
    QFETCH(bool, json);
    const OutcomeFiles files;
    QTemporaryDir report_dir;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QVERIFY(!w.button("Save report...")->isEnabled());
    run_batch(w, files.inputs, files.out_dir.path());
    QVERIFY(w.button("Save report...")->isEnabled());

    DialogAnswerer answerer(choose_files(report_dir.path(), {name}));
    w.click("Save report...");
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].kind, "file dialog");
    QCOMPARE(entries_of(report_dir.path()), QStringList({name}));
    const QByteArray report = read_file(report_dir.filePath(name));
    if (!json) {
        const QStringList lines = QString::fromUtf8(report).split('\n');
        QVERIFY(lines.contains("OK  ok.pdf -- " + rebuilt_note() + ONE_PAGE));
        QVERIFY(lines.filter(QRegularExpression("^PART cut.pdf -- ")).size() == 1);
        QVERIFY(lines.filter(QRegularExpression("^FAIL junk.pdf -- ")).size() == 1);
        QVERIFY(lines.contains("Done. 1 of 3 file(s) repaired, 1 partly recovered."));
        QVERIFY(lines.contains("    Copy: " + QDir::cleanPath(files.out_dir.path()) +
                               QDir::separator() + "ok.pdf"));
        QVERIFY(lines.contains("    No copy was written."));
        return;
    }
    // One JSON object a line, as a JSON reader takes them.
    const QList<QByteArray> lines = report.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    const QStringList outcomes = {"repaired", "partly_recovered", "not_repaired"};
    for (int i = 0; i < 3; ++i) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines[i], &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object["type"].toString(), "file");
        QCOMPARE(object["input"].toString(), files.inputs[i]);
        QCOMPARE(object["outcome"].toString(), outcomes[i]);
        const nelvo::RepairResult result = files.outcome_of(i);
        QCOMPARE(object["plain"].toString(),
                 QString::fromStdString(nelvo::messages::plain_sentence(result)));
        QCOMPARE(object["notes"].toArray().size(), qsizetype(result.reasons.size()));
        QCOMPARE(object["pages_kept"].toInteger(), qint64(result.figures.pages_kept));
        QCOMPARE(object["output"].isNull(), i == 2);
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines[3]).object();
    QCOMPARE(summary["type"].toString(), "summary");
}

void PdfRepairPanelTest::save_report_replaces_only_what_the_user_agrees_to() {
    const OutcomeFiles files;
    QTemporaryDir report_dir;
    const QByteArray theirs = "kept as it was\n";
    write_file(report_dir.filePath("report.txt"), theirs);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    run_batch(w, files.inputs, files.out_dir.path());

    // The dialog asks before it replaces the file: No keeps it.
    DialogAnswerer answerer([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            return box->button(QMessageBox::No)->click();
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return cancel(modal);
        dialog->setDirectory(report_dir.path());
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("report.txt");
        // Save asks its question in a loop of its own, answered by the next
        // look at the modal dialogs.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    });
    w.click("Save report...");
    QVERIFY(answerer.seen.size() >= 2);
    QCOMPARE(answerer.seen[1].kind, "message box");
    QCOMPARE(read_file(report_dir.filePath("report.txt")), theirs);
    QCOMPARE(entries_of(report_dir.path()), QStringList({"report.txt"}));
}

void PdfRepairPanelTest::closing_during_a_batch_asks_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stopped");        // the file under way is skipped, none starts
    QTest::addColumn<bool>("closes_at_end");  // once the batch has ended
    QTest::newRow("stop") << "Stop after this file" << true << true;
    QTest::newRow("keep working") << "Keep working" << false << true;
    QTest::newRow("cancel") << "Cancel" << false << false;
}

void PdfRepairPanelTest::closing_during_a_batch_asks() {
    QFETCH(QString, answer);
    QFETCH(bool, stopped);
    QFETCH(bool, closes_at_end);
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_protected_pdf(in_dir.filePath("protected.pdf"));
    write_file(in_dir.filePath("plain.pdf"), small_pdf());
    if (QTest::currentTestFailed()) return;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("protected.pdf"), in_dir.filePath("plain.pdf")});
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();

    // The batch waits for the password: it is under way for as long as the
    // test wants.
    QPointer<QDialog> dialog = wait_for_password_dialog(panel.get());
    QVERIFY(dialog != nullptr);
    CloseQuestionAnswer answerer(answer);
    QVERIFY(!panel->close());
    QCOMPARE(answerer.asked.size(), 1);
    // Whatever the answer, the window stays while the batch runs.
    QVERIFY(panel->isVisible());
    if (stopped) {
        QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
        QVERIFY(entries_of(out_dir.path()).isEmpty());
        QVERIFY(w.log_lines().contains("Stopping..."));
    } else {
        QVERIFY(!w.repair_btn->isEnabled());
        QVERIFY(dialog != nullptr);
        // A second close while the answer stands asks nothing more.
        if (closes_at_end) {
            QVERIFY(!panel->close());
            QCOMPARE(answerer.asked.size(), 1);
        }
        type_password(dialog, PASSWORD);
        QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
        QCOMPARE(entries_of(out_dir.path()), QStringList({"plain.pdf", "protected.pdf"}));
    }
    if (closes_at_end) {
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 30000);
    } else {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(panel->isVisible());
        // An idle window closes at once, without a question.
        QVERIFY(panel->close());
        QCOMPARE(answerer.asked.size(), 1);
    }
}

void PdfRepairPanelTest::every_widget_has_an_accessible_name() {
    const auto panel = make_panel();
    QStringList names;
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        // The widgets that a user meets, not the inner parts of Qt's own
        // widgets (viewports, scroll bars, the splitter's handle).
        const bool own = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QLineEdit*>(widget) || qobject_cast<QLabel*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) ||
                         qobject_cast<QTextEdit*>(widget) || qobject_cast<QProgressBar*>(widget);
        if (!own || widget->parent() == nullptr ||
            qobject_cast<QAbstractScrollArea*>(widget->parentWidget()->parentWidget()))
            continue;
        const QString name = accessible_text(widget, QAccessible::Name);
        QVERIFY2(!name.isEmpty(), widget->metaObject()->className());
        names.append(name);
    }
    // Each says which one it is.
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    for (const char* expected : {"Add files", "Corrupted PDF files", "Output folder", "Repair",
                                 "Check only", "Stop", "Save the batch's report", "Progress",
                                 "File under way", "Details of the selected file", "Log"}) {
        QVERIFY2(names.contains(expected), expected);
    }
}

void PdfRepairPanelTest::entries_describe_their_outcome_to_screen_readers() {
    const OutcomeFiles files;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add(files.inputs);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.file_list);
    QVERIFY(list != nullptr);
    QCOMPARE(list->childCount(), 3);
    // Before a batch, an entry is its name alone.
    QVERIFY(list->child(0)->text(QAccessible::Description).isEmpty());
    QCOMPARE(list->child(0)->text(QAccessible::Name), files.inputs[0]);

    w.out_path_input->setText(files.out_dir.path());
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);
    const QStringList verdicts = {"Repaired", "Partly recovered", "Not repaired"};
    for (int row = 0; row < 3; ++row) {
        const QString plain =
            QString::fromStdString(nelvo::messages::plain_sentence(files.outcome_of(row)));
        QCOMPARE(list->child(row)->text(QAccessible::Description), verdicts[row] + ": " + plain);
    }
}

void PdfRepairPanelTest::check_only_asks_nothing_and_replaces_nothing() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    const QByteArray theirs = "the user's own file\n";
    write_file(out_dir.filePath("a.pdf"), theirs);
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.check_only_box->setChecked(true);
    DialogAnswerer answerer(cancel);
    run_batch(w, {in_dir.filePath("a.pdf")}, out_dir.path());
    // No question about the file there, and it stays as it was.
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(read_file(out_dir.filePath("a.pdf")), theirs);
    QVERIFY(w.check_only_box->isChecked());
}

// A check needs no output folder; its lines, tooltips and details say
// whether each file is damaged and what a repair would keep.
void PdfRepairPanelTest::check_only_tells_what_a_repair_would_do() {
    QTemporaryDir in_dir;
    const QString whole = in_dir.filePath("whole.pdf");
    QVERIFY(QFile::copy(QStringLiteral(NELVO_TEST_DATA_DIR "/qpdf.pdf"), whole));
    write_file(in_dir.filePath("bare.pdf"), small_pdf());
    write_file(in_dir.filePath("junk.pdf"), "no PDF here\n");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.check_only_box->setChecked(true);
    DialogAnswerer answerer(cancel);
    run_batch(w, {whole, in_dir.filePath("bare.pdf"), in_dir.filePath("junk.pdf")}, QString());
    QVERIFY(answerer.seen.isEmpty());

    const QStringList lines = w.log_lines();
    QCOMPARE(lines.first(), "Checking 3 file(s)...");
    QVERIFY(lines.contains("Checking bare.pdf..."));
    QVERIFY(lines.contains("DAMAGED   bare.pdf -- A repair would keep its one page."));
    QVERIFY(
        lines.contains("FAIL      junk.pdf -- Cannot be repaired. This is not a PDF file: it "
                       "holds no PDF objects."));
    QCOMPARE(lines.last(), "Checked 3 file(s): 1 not damaged, 1 damaged, 1 cannot be repaired.");
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("UNDAMAGED whole.pdf -- The file is not damaged");
    }));
    QVERIFY(w.entry(0)->toolTip().startsWith("The file is not damaged"));
    QCOMPARE(w.entry(1)->toolTip(), "A repair would keep its one page.");
    // The entries keep their names: no copy was written.
    QCOMPARE(w.entry(1)->text(), in_dir.filePath("bare.pdf"));
    w.file_list->setCurrentRow(1);
    const QString shown = w.details->toPlainText();
    QVERIFY2(shown.startsWith("bare.pdf -- Damaged\nA repair would keep its one page.\n"),
             qPrintable(shown));
    QCOMPARE(w.entry(0)->data(Qt::AccessibleDescriptionRole).toString().section(':', 0, 0),
             "Not damaged");
    QCOMPARE(w.entry(2)->data(Qt::AccessibleDescriptionRole).toString().section(':', 0, 0),
             "Cannot be repaired");
    QVERIFY(shown.contains("No copy was written."));
    QVERIFY(!w.button("Open folder")->isEnabled());
    QCOMPARE(entries_of(in_dir.path()), QStringList({"bare.pdf", "junk.pdf", "whole.pdf"}));
}

void PdfRepairPanelTest::add_files_has_its_key() {
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"), small_pdf());
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    DialogAnswerer answerer(choose_files(dir.path(), {"a.pdf"}));
    QTest::keySequence(panel.get(), QKeySequence::Open);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, "Select corrupted PDF(s)");
    QCOMPARE(w.entries(), QStringList({dir.filePath("a.pdf")}));
}

void PdfRepairPanelTest::window_in_german_shows_german_buttons_and_notes() {
    // The translation built into the program, as a German system loads it.
    QTranslator german;
    QVERIFY(german.load(QLocale(QLocale::German), "nelvo", "_", ":/translations"));
    QCoreApplication::installTranslator(&german);
    const auto remove = qScopeGuard([&] { QCoreApplication::removeTranslator(&german); });
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("ok.pdf"), small_pdf());
    write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
    const auto panel = make_panel();
    QStringList buttons;
    for (auto* button : panel->findChildren<QAbstractButton*>()) buttons.append(button->text());
    for (const char* text : {"Datei(en) hinzufügen...", "Ordner hinzufügen...", "Auswahl entfernen",
                             "Leeren", "Durchsuchen...", "Reparieren", "Nur prüfen", "Anhalten",
                             "Ordner öffnen", "Bericht speichern..."}) {
        QVERIFY2(buttons.contains(QString::fromUtf8(text)), text);
    }
    PanelWidgets w;
    w.panel = panel.get();
    // The input list, not the preview's list of pages.
    w.file_list = file_list_of(panel.get());
    w.out_path_input = panel->findChild<QLineEdit*>();
    w.repair_btn = w.button("Reparieren");
    QVERIFY(w.repair_btn != nullptr);
    for (auto* view : panel->findChildren<QTextEdit*>()) {
        if (view->accessibleName() == "Details der ausgewählten Datei") w.details = view;
    }
    QVERIFY(w.details != nullptr);
    run_batch(w, {in_dir.filePath("ok.pdf"), in_dir.filePath("junk.pdf")}, out_dir.path());

    // The log's lines in German too, the words that scripts read kept.
    QTextEdit* log = nullptr;
    for (auto* view : panel->findChildren<QTextEdit*>()) {
        if (view->accessibleName() == "Protokoll") log = view;
    }
    QVERIFY(log != nullptr);
    const QStringList logged = log->toPlainText().split('\n');
    for (const char* line :
         {"Repariere 2 Datei(en)...", "Repariere ok.pdf...",
          "3 Objekt(e) gefunden; Objekt 1 ist die Wurzel des Dokuments.", "Repariere junk.pdf...",
          "OK  ok.pdf -- Die Querverweistabelle wurde aus 3 in der Datei gefundenen Objekt(en) neu "
          "aufgebaut, mit Objekt 1 als Wurzel des Dokuments. (1 von 1 Seiten)",
          "Fertig. 1 von 2 Datei(en) repariert."}) {
        QVERIFY2(logged.contains(QString::fromUtf8(line)), line);
    }
    QVERIFY(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.startsWith("FAIL junk.pdf -- In ");
    }));

    w.file_list->setCurrentRow(0);
    QStringList shown = w.details->toPlainText().split('\n');
    QVERIFY(shown.contains("ok.pdf -- Repariert"));
    QVERIFY(shown.contains(QString::fromUtf8(
        "- Die Querverweistabelle wurde aus 3 in der Datei gefundenen Objekt(en) neu aufgebaut, "
        "mit Objekt 1 als Wurzel des Dokuments.")));
    QVERIFY(shown.contains("Kopie: ok.pdf"));
    w.file_list->setCurrentRow(1);
    shown = w.details->toPlainText().split('\n');
    QVERIFY(shown.contains("junk.pdf -- Nicht repariert"));
    QVERIFY(shown.contains("Es wurde keine Kopie geschrieben."));
    QVERIFY(shown.contains(QString::fromUtf8(
        "- In dieser Datei wurden nirgends PDF-Objekte (\u201eN G obj\u201c) gefunden -- der "
        "eigentliche Inhalt, nicht nur der Index dazu, scheint zu fehlen oder ist nicht "
        "erkennbar.")));
    // The tooltip says the plain sentence in German too.
    QCOMPARE(w.entry(1)->toolTip(),
             QString::fromUtf8("Dies ist keine PDF-Datei: Sie enthält keine PDF-Objekte."));
}

void PdfRepairPanelTest::every_engine_template_has_a_german_translation() {
    QTranslator german;
    QVERIFY(german.load(":/translations/nelvo_de.qm"));
    // Each reason with figures of every kind that picks another template.
    nelvo::Figures pages_known;
    pages_known.pages_total = 2;
    pages_known.pages_kept = 1;
    nelvo::Figures nested;
    nested.by_nesting = true;
    QSet<QString> templates;
    for (const nelvo::Reason reason : nelvo::ALL_REASONS) {
        for (const nelvo::Figures& figures : {nelvo::Figures{}, pages_known, nested}) {
            templates.insert(QString::fromStdString(
                std::string(nelvo::messages::note_template(reason, figures))));
            nelvo::RepairOutcome outcome;
            outcome.reasons = {reason};
            outcome.figures = figures;
            templates.insert(
                QString::fromStdString(std::string(nelvo::messages::plain_template(outcome))));
        }
    }
    // Each plain sentence and each sentence of a check, for every verdict and
    // every count of pages that picks another.
    for (const nelvo::Summary summary : nelvo::ALL_SUMMARIES) {
        for (const nelvo::Outcome verdict :
             {nelvo::Outcome::repaired, nelvo::Outcome::partly_recovered,
              nelvo::Outcome::not_repaired}) {
            for (const std::uint64_t total : {0, 1, 2}) {
                nelvo::RepairOutcome outcome;
                outcome.outcome = verdict;
                outcome.summary = summary;
                outcome.figures.pages_total = total;
                outcome.figures.pages_kept = total > 0 ? 1 : 0;
                if (summary == nelvo::Summary::undamaged)
                    outcome.reasons = {nelvo::Reason::not_damaged};
                templates.insert(
                    QString::fromStdString(std::string(nelvo::messages::plain_template(outcome))));
                templates.insert(
                    QString::fromStdString(std::string(nelvo::messages::check_template(outcome))));
            }
        }
    }
    templates.remove(QString());
    const QRegularExpression figure("\\{[a-z_]+\\}");
    for (const QString& text : templates) {
        const QString translated =
            german.translate(nelvo::messages::MESSAGES_CONTEXT, text.toUtf8().constData());
        QVERIFY2(!translated.isEmpty(), qPrintable("untranslated: " + text));
        // Every figure of the template is in its translation, so fill()
        // puts the same numbers in.
        for (auto match = figure.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured();
            QVERIFY2(translated.contains(name), qPrintable(name + " lost from: " + text));
        }
    }
}

void PdfRepairPanelTest::replace_question_lists_many_files_in_its_details() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    // More files than a message box's text could show.
    constexpr int COUNT = 60;
    QStringList inputs;
    QStringList expected = {"Replaced:"};
    for (int i = 0; i < COUNT; ++i) {
        const QString name = QString("file%1.pdf").arg(i, 2, 10, QChar('0'));
        write_file(in_dir.filePath(name), small_pdf());
        write_file(out_dir.filePath(name), "the user's own file\n");
        inputs.append(in_dir.filePath(name));
        expected.append(out_dir.filePath(name));
    }
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    QSize box_size;
    int screen_height = 0;
    DialogAnswerer answerer([&](QWidget* modal) {
        box_size = modal->frameSize();
        screen_height = modal->screen()->availableGeometry().height();
        cancel(modal);
    });
    w.add(inputs);
    w.out_path_input->setText(out_dir.path());
    w.repair_btn->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].text,
             QString::fromStdString(nelvo::messages::existing_files_text(COUNT, 0)));
    QCOMPARE(answerer.seen[0].details.split('\n'), expected);
    // The list is in the details, which scroll: the box itself fits the
    // screen.
    QVERIFY(box_size.height() < screen_height);
    QVERIFY(w.log->toPlainText().isEmpty());
}

void PdfRepairPanelTest::bar_moves_within_a_large_file() {
    QTemporaryDir out_dir;
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({large_inputs[0]});
    w.out_path_input->setText(out_dir.path());

    // The bar's values while the one file is still under way: its entry
    // shows no outcome yet.
    QObject context;
    QList<int> while_reading;
    QObject::connect(w.progress_bar, &QProgressBar::valueChanged, &context, [&](int value) {
        if (shade_of(w.entry(0)) == Shade::none) while_reading.append(value);
    });
    w.repair_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 60000);

    QVERIFY(!while_reading.isEmpty());
    QVERIFY(while_reading.last() > 0);
    QVERIFY(std::is_sorted(while_reading.begin(), while_reading.end()));
    QVERIFY(while_reading.last() <= files(1));
    // However many pieces the file is read in, the window is told a bounded
    // number of steps.
    QVERIFY(while_reading.size() <= nelvo::PdfRepairWorker::FILE_PROGRESS_STEPS + 1);
    QCOMPARE(w.progress_bar->value(), files(1));
}

void PdfRepairPanelTest::failure_after_files_shows_their_lines_then_the_error() {
    QTemporaryDir in_dir;
    QTemporaryDir out_parent;
    write_file(in_dir.filePath("a.pdf"), small_pdf());
    write_protected_pdf(in_dir.filePath("protected.pdf"));
    write_file(in_dir.filePath("c.pdf"), small_pdf());
    if (QTest::currentTestFailed()) return;
    const QString out_dir = out_parent.filePath("out");
    const auto panel = make_panel();
    const PanelWidgets w = widgets_of(panel.get());
    w.add({in_dir.filePath("a.pdf"), in_dir.filePath("protected.pdf"), in_dir.filePath("c.pdf")});
    w.out_path_input->setText(out_dir);
    w.repair_btn->click();

    // While the batch waits for the password, a.pdf is done; then the output
    // folder goes away and a file takes its place, so the next copy cannot
    // be written.
    QPointer<QDialog> dialog = wait_for_password_dialog(panel.get());
    QVERIFY(dialog != nullptr);
    QVERIFY(QDir().rename(out_dir, out_parent.filePath("moved")));
    write_file(out_dir, "a file where the folder was\n");
    type_password(dialog, PASSWORD);
    QTRY_VERIFY_WITH_TIMEOUT(w.repair_btn->isEnabled(), 30000);

    const QStringList lines = w.log_lines();
    const int ok = lines.indexOf(QRegularExpression("OK  a\\.pdf -- .*"));
    const int error = lines.indexOf(QRegularExpression("ERROR: .*"));
    QVERIFY2(ok >= 0 && error > ok, qPrintable(lines.join('\n')));
    QCOMPARE(lines[error + 1], "Copies written before the error: a.pdf.");
    QVERIFY(!lines.contains(QRegularExpression("^Done\\. ")));
    // a.pdf keeps its outcome; the file whose copy failed and the one never
    // started show none, and the report can still be saved.
    QCOMPARE(shade_of(w.entry(0)), Shade::green);
    QCOMPARE(shade_of(w.entry(2)), Shade::none);
    QVERIFY(w.button("Save report...")->isEnabled());
    QVERIFY(QFile::exists(out_parent.filePath("moved/a.pdf")));
}

QTEST_MAIN(PdfRepairPanelTest)
#include "pdf_repair_panel_test.moc"
