// The preview of a repaired copy in the window: a batch is run through the
// panel's widgets, entries are selected as a user selects them, and what the
// preview shows (its status line, its thumbnails, the page, their colours)
// is checked against the files that went in.

#include "copy_preview.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "coloured_pages_pdf.h"
#include "expected_notes.h"
#include "pdf_repair_ui.h"
#include "protected_pdf.h"

using nelvo::CopyPreview;
using nelvo::PdfRepairPanel;
using nelvo::testing::coloured_pages_pdf;
using nelvo::testing::PagesPdf;

namespace {

void write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

enum class Shade { none, white, red, blue, other };
Shade shade_of(const QImage& image) {
    if (image.isNull()) return Shade::none;
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    if (colour.alpha() < 128) return Shade::none;
    if (colour.red() > 200 && colour.green() > 200 && colour.blue() > 200) return Shade::white;
    if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) return Shade::red;
    if (colour.blue() > 200 && colour.red() < 60 && colour.green() < 60) return Shade::blue;
    return Shade::other;
}

// The panel and its preview, found by kind and name.
struct Window {
    std::unique_ptr<PdfRepairPanel> panel;
    QListWidget* file_list = nullptr;
    CopyPreview* preview = nullptr;
    QLabel* status = nullptr;
    QPushButton* password_btn = nullptr;
    QLabel* page = nullptr;
    QLabel* caption = nullptr;
    QListWidget* thumbnails = nullptr;

    QPushButton* button(const QString& text) const {
        for (auto* btn : panel->findChildren<QPushButton*>()) {
            if (btn->text() == text) return btn;
        }
        return nullptr;
    }
    // What the status line says; empty when it is hidden.
    QString status_text() const { return status->isVisible() ? status->text() : QString(); }
    int thumbnail_count() const { return thumbnails->isVisible() ? thumbnails->count() : 0; }
    QList<Shade> thumbnail_shades() const {
        QList<Shade> shades;
        for (int row = 0; row < thumbnails->count(); ++row) {
            const QIcon icon = thumbnails->item(row)->icon();
            shades.append(icon.isNull() ? Shade::none
                                        : shade_of(icon.pixmap(thumbnails->iconSize()).toImage()));
        }
        return shades;
    }
    Shade page_shade() const { return shade_of(page->pixmap().toImage()); }
    void select(int row) const {
        const QRect rect = file_list->visualItemRect(file_list->item(row));
        QTest::mouseClick(file_list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Until every page that it shows has been rendered.
    bool wait_until_rendered() const {
        return QTest::qWaitFor([this] { return !preview->is_busy(); }, 60000);
    }
};

Window make_window() {
    Window w;
    w.panel = std::make_unique<PdfRepairPanel>();
    w.panel->resize(900, 660);
    w.panel->show();
    for (auto* list : w.panel->findChildren<QListWidget*>()) {
        if (list->objectName() != "preview_thumbnails") w.file_list = list;
    }
    w.preview = w.panel->findChild<CopyPreview*>();
    if (w.preview) {
        w.status = w.preview->findChild<QLabel*>("preview_status");
        w.password_btn = w.preview->findChild<QPushButton*>("preview_password");
        w.page = w.preview->findChild<QLabel*>("preview_page");
        w.caption = w.preview->findChild<QLabel*>("preview_caption");
        w.thumbnails = w.preview->findChild<QListWidget*>("preview_thumbnails");
    }
    return w;
}

// Fills the list and the output field, presses Repair and waits until the
// batch has ended; a file that asks for its password is given `password`.
bool run_batch(const Window& w, const QStringList& inputs, const QString& out_dir,
               const QString& password = {}) {
    w.panel->add_inputs(inputs);
    w.panel->findChild<QLineEdit*>()->setText(out_dir);
    QPushButton* repair = w.button("Repair");
    repair->click();
    return QTest::qWaitFor(
        [&] {
            for (auto* dialog : w.panel->findChildren<QDialog*>()) {
                if (!dialog->isVisible() || qobject_cast<QInputDialog*>(dialog)) continue;
                dialog->findChild<QLineEdit*>()->setText(password);
                dialog->accept();
            }
            return repair->isEnabled();
        },
        60000);
}

QString no_objects_note() { return QString::fromStdString(nelvo::expected::no_objects_note()); }

}  // namespace

class CopyPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void kept_pages_text_data();
    void kept_pages_text();
    void selection_shows_the_copy_or_why_there_is_none();
    void pages_follow_the_keyboard_data();
    void pages_follow_the_keyboard();
    void switching_entries_quickly_leaves_no_stale_page();
    void protected_copy_shows_its_pages_after_the_password();
    void copies_under_undecodable_names_are_shown();
    void copy_changed_since_the_batch_is_told_data();
    void copy_changed_since_the_batch_is_told();
    void pages_are_rendered_at_the_window_scale();

private:
    QTemporaryDir config_home;
};

void CopyPreviewTest::initTestCase() {
    // The texts compared are the program's own, untranslated; what the
    // panel remembers goes to a folder of this run's own.
    QLocale::setDefault(QLocale::c());
    QVERIFY(config_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    QCoreApplication::setOrganizationName("Nelvo");
    QCoreApplication::setApplicationName("Preview Test");
}

void CopyPreviewTest::init() { QSettings().clear(); }

void CopyPreviewTest::kept_pages_text_data() {
    QTest::addColumn<QList<quint64>>("ranges");  // first and last page, in pairs
    QTest::addColumn<quint64>("kept");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("two ranges") << QList<quint64>{1, 12, 14, 385} << quint64(384) << quint64(397)
                                << "pages 1-12, 14-385 of 397 came back";
    QTest::newRow("single pages") << QList<quint64>{1, 1, 3, 3} << quint64(2) << quint64(3)
                                  << "pages 1, 3 of 3 came back";
    QTest::newRow("one page") << QList<quint64>{2, 2} << quint64(1) << quint64(9)
                              << "page 2 of 9 came back";
    // Thousands without separators: commas part the ranges.
    QTest::newRow("large numbers") << QList<quint64>{1, 1200, 1202, 2000} << quint64(1999)
                                   << quint64(2000) << "pages 1-1200, 1202-2000 of 2000 came back";
    QTest::newRow("total unknown")
        << QList<quint64>{1, 4} << quint64(4) << quint64(0) << "pages 1-4 came back";
    QTest::newRow("places unknown")
        << QList<quint64>{} << quint64(5) << quint64(9) << "5 of 9 pages came back";
    QTest::newRow("places of some pages unknown")
        << QList<quint64>{1, 2} << quint64(5) << quint64(9) << "5 of 9 pages came back";
    QList<quint64> every_other;
    for (quint64 page = 1; page <= 40; page += 2) every_other << page << page;
    QTest::newRow("a long list ends in a count")
        << every_other << quint64(20) << quint64(40)
        << "pages 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23 and 8 more of 40 came back";
}

void CopyPreviewTest::kept_pages_text() {
    QFETCH(QList<quint64>, ranges);
    QFETCH(quint64, kept);
    QFETCH(quint64, total);
    QFETCH(QString, text);
    nelvo::Figures figures;
    for (qsizetype i = 0; i + 1 < ranges.size(); i += 2) {
        figures.kept_positions.push_back({ranges[i], ranges[i + 1]});
    }
    figures.pages_kept = kept;
    figures.pages_total = total;
    QCOMPARE(CopyPreview::kept_pages_text(figures), text);
}

void CopyPreviewTest::selection_shows_the_copy_or_why_there_is_none() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("three.pdf"), coloured_pages_pdf({.pages = 3}));
    // The second page's content is lost: the copy keeps the first and the
    // third.
    write_file(in_dir.filePath("part.pdf"), coloured_pages_pdf({.pages = 3, .lost = {2}}));
    write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
    const Window w = make_window();
    QVERIFY(w.preview && w.status && w.page && w.caption && w.thumbnails && w.password_btn);
    QVERIFY(run_batch(
        w, {in_dir.filePath("three.pdf"), in_dir.filePath("part.pdf"), in_dir.filePath("junk.pdf")},
        out_dir.path()));

    struct Case {
        int row;
        int thumbnails;
        QString status;
        QList<Shade> shades;
        QStringList numbers;  // under the thumbnails: the pages' in the input
    };
    const Case cases[] = {
        {0, 3, QString(), {Shade::red, Shade::red, Shade::red}, {"1", "2", "3"}},
        {1, 2, "pages 1, 3 of 3 came back", {Shade::red, Shade::red}, {"1", "3"}},
        {2, 0, no_objects_note(), {}, {}},
        // Back to the first: shown anew.
        {0, 3, QString(), {Shade::red, Shade::red, Shade::red}, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        w.select(c.row);
        QVERIFY(w.wait_until_rendered());
        const QString where = QString("row %1").arg(c.row);
        QVERIFY2(w.thumbnail_count() == c.thumbnails, qPrintable(where));
        QCOMPARE(w.status_text(), c.status);
        QCOMPARE(w.thumbnail_shades(), c.shades);
        QStringList numbers;
        for (int page = 0; page < w.thumbnail_count(); ++page) {
            numbers.append(w.thumbnails->item(page)->text());
        }
        QCOMPARE(numbers, c.numbers);
        QVERIFY(!w.password_btn->isVisible());
        if (c.thumbnails > 0) {
            QCOMPARE(w.caption->text(), QString("Page 1 of %1").arg(c.thumbnails));
            QCOMPARE(w.page_shade(), Shade::red);
        } else {
            QVERIFY(!w.page->isVisible());
        }
    }

    // Nothing selected: nothing of a copy.
    w.file_list->clearSelection();
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.thumbnail_count(), 0);
    QVERIFY(!w.status_text().isEmpty());
    QVERIFY(!w.status_text().contains("came back"));
}

void CopyPreviewTest::pages_follow_the_keyboard_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("page");  // from 1
    QTest::newRow("Page Down") << QList<int>{Qt::Key_PageDown} << 2;
    QTest::newRow("Page Down past the end")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown} << 4;
    QTest::newRow("Page Up after Page Down")
        << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp} << 2;
    QTest::newRow("Page Up at the start") << QList<int>{Qt::Key_PageUp} << 1;
    QTest::newRow("arrows") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << 2;
    QTest::newRow("Down and Up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 2;
    QTest::newRow("End") << QList<int>{Qt::Key_End} << 4;
    QTest::newRow("Home after End") << QList<int>{Qt::Key_End, Qt::Key_Home} << 1;
}

void CopyPreviewTest::pages_follow_the_keyboard() {
    QFETCH(QList<int>, keys);
    QFETCH(int, page);
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("four.pdf"), coloured_pages_pdf({.pages = 4}));
    const Window w = make_window();
    QVERIFY(run_batch(w, {in_dir.filePath("four.pdf")}, out_dir.path()));
    w.select(0);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.thumbnail_count(), 4);

    // On the strip, and on the page itself once it is clicked.
    for (QWidget* target : {static_cast<QWidget*>(w.thumbnails), static_cast<QWidget*>(w.page)}) {
        w.thumbnails->setCurrentRow(0);
        for (const int key : keys) QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(w.caption->text(), QString("Page %1 of 4").arg(page));
        QCOMPARE(w.thumbnails->currentRow(), page - 1);
        QVERIFY(w.wait_until_rendered());
        QCOMPARE(w.page_shade(), Shade::red);
    }
}

// A copy of many tall blue pages and one of three square red ones: a page or
// thumbnail of the first that shows up with the second came from a request
// made for the first.
void CopyPreviewTest::switching_entries_quickly_leaves_no_stale_page() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("many.pdf"),
               coloured_pages_pdf({.pages = 400, .width = 100, .height = 300, .colour = "0 0 1"}));
    write_file(in_dir.filePath("three.pdf"), coloured_pages_pdf({.pages = 3}));
    write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
    const Window w = make_window();
    QVERIFY(run_batch(
        w, {in_dir.filePath("many.pdf"), in_dir.filePath("three.pdf"), in_dir.filePath("junk.pdf")},
        out_dir.path()));

    // The long copy is being opened when the short one is selected.
    QVERIFY(w.wait_until_rendered());
    w.file_list->setCurrentRow(0);
    w.file_list->setCurrentRow(1);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.thumbnail_count(), 3);
    QCOMPARE(w.thumbnail_shades(), QList<Shade>({Shade::red, Shade::red, Shade::red}));

    // Switched without a pause, with one turn of the event loop between, and
    // with the first entry's pages partly rendered.
    for (int round = 0; round < 30; ++round) {
        w.file_list->setCurrentRow(round % 3);
        if (round % 2 == 0) QCoreApplication::processEvents();
        if (round % 10 == 9) {
            w.file_list->setCurrentRow(0);
            QVERIFY(
                QTest::qWaitFor([&] { return w.thumbnail_shades().contains(Shade::blue); }, 60000));
        }
    }
    w.file_list->setCurrentRow(1);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.thumbnail_count(), 3);
    QCOMPARE(w.thumbnail_shades(), QList<Shade>({Shade::red, Shade::red, Shade::red}));
    QCOMPARE(w.page_shade(), Shade::red);
    QCOMPARE(w.caption->text(), "Page 1 of 3");

    // The long copy, to its end: its own pages only.
    w.file_list->setCurrentRow(0);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.thumbnail_count(), 400);
    QTest::keyClick(w.thumbnails, Qt::Key_End);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.caption->text(), "Page 400 of 400");
    QCOMPARE(w.page_shade(), Shade::blue);
    const QList<Shade> shades = w.thumbnail_shades();
    QCOMPARE(shades.last(), Shade::blue);
    QVERIFY(!shades.contains(Shade::red));
    // Only the thumbnails near a view are rendered, not all 400: those at
    // the start, first shown, and those at the end.
    QCOMPARE(shades.first(), Shade::blue);
    QCOMPARE(shades[200], Shade::none);

    // Closed while the long copy is being opened: the window waits for that
    // one request, and nothing answers into the closed window.
    w.file_list->setCurrentRow(1);
    w.file_list->setCurrentRow(0);
    QVERIFY(w.preview->is_busy());
}

void CopyPreviewTest::protected_copy_shows_its_pages_after_the_password() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    const QString input = in_dir.filePath("protected.pdf");
    const QString error = nelvo::testing::write_protected_pdf(input);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Window w = make_window();
    QVERIFY(run_batch(w, {input}, out_dir.path(), nelvo::testing::PROTECTED_PASSWORD));
    QVERIFY(QFile::exists(out_dir.filePath("protected.pdf")));

    w.select(0);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.status_text(), "Protected by a password");
    QVERIFY(w.password_btn->isVisible());
    QCOMPARE(w.thumbnail_count(), 0);

    const auto answer = [&](const QString& password) {
        QInputDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                dialog = w.preview->findChild<QInputDialog*>();
                return dialog && dialog->isVisible();
            },
            10000));
        QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
        dialog->setTextValue(password);
        dialog->accept();
        QVERIFY(w.wait_until_rendered());
    };
    w.password_btn->click();
    // A wrong password asks again.
    answer("not the password");
    QCOMPARE(w.status_text(), "Protected by a password");
    QCOMPARE(w.thumbnail_count(), 0);
    answer(nelvo::testing::PROTECTED_PASSWORD);
    QCOMPARE(w.thumbnail_count(), 2);
    QCOMPARE(w.status_text(), QString());
    QVERIFY(!w.password_btn->isVisible());
    QVERIFY(w.page_shade() != Shade::none);
}

void CopyPreviewTest::copies_under_undecodable_names_are_shown() {
#ifdef _WIN32
    QSKIP("names on Windows are UTF-16, which every name is");
#else
    // Two names of Latin-1 bytes, no valid UTF-8, that show as one text: each
    // copy is read by its own name, byte for byte.
    QTemporaryDir dir;
    QTemporaryDir out_dir;
    const std::filesystem::path folder = nelvo::to_path(dir.path());
    const std::filesystem::path two = folder / std::string("r\xe8sum\xe8.pdf");
    const std::filesystem::path three = folder / std::string("r\xe9sum\xe9.pdf");
    const std::filesystem::path copies = nelvo::to_path(out_dir.path());
    // QTemporaryDir cannot remove what it cannot name.
    struct RemoveOddNames {
        std::vector<std::filesystem::path> paths;
        ~RemoveOddNames() {
            std::error_code ignored;
            for (const auto& path : paths) std::filesystem::remove(path, ignored);
        }
    } remove_odd_names{{two, three, copies / two.filename(), copies / three.filename()}};
    for (const auto& [path, pages] : {std::pair(two, 2), std::pair(three, 3)}) {
        std::ofstream out(path, std::ios::binary);
        const QByteArray data = coloured_pages_pdf({.pages = pages});
        out.write(data.constData(), data.size());
    }
    const Window w = make_window();
    QVERIFY(run_batch(w, {dir.path()}, out_dir.path()));
    for (const int row : {0, 1}) {
        w.select(row);
        QVERIFY(w.wait_until_rendered());
        QCOMPARE(w.thumbnail_count(), row + 2);
        QCOMPARE(w.page_shade(), Shade::red);
    }
#endif
}

void CopyPreviewTest::copy_changed_since_the_batch_is_told_data() {
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArray>("bytes");  // what the copy holds instead
    QTest::addColumn<QString>("status");
    QTest::newRow("removed") << true << QByteArray() << "The copy is no longer where it was saved.";
    QTest::newRow("no PDF any more")
        << false << QByteArray("nothing of a PDF here\n")
        << "The preview cannot show this copy; open it in a PDF viewer to see it.";
}

void CopyPreviewTest::copy_changed_since_the_batch_is_told() {
    QFETCH(bool, removed);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("three.pdf"), coloured_pages_pdf({.pages = 3}));
    const Window w = make_window();
    QVERIFY(run_batch(w, {in_dir.filePath("three.pdf")}, out_dir.path()));
    const QString copy = out_dir.filePath("three.pdf");
    if (removed) {
        QVERIFY(QFile::remove(copy));
    } else {
        write_file(copy, bytes);
    }
    w.select(0);
    QVERIFY(w.wait_until_rendered());
    QCOMPARE(w.status_text(), status);
    QCOMPARE(w.thumbnail_count(), 0);
    QVERIFY(!w.password_btn->isVisible());
}

// Run once as it is and once with QT_SCALE_FACTOR=2 (see CMakeLists.txt).
void CopyPreviewTest::pages_are_rendered_at_the_window_scale() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("tall.pdf"),
               coloured_pages_pdf({.pages = 2, .width = 100, .height = 300}));
    const Window w = make_window();
    QVERIFY(run_batch(w, {in_dir.filePath("tall.pdf")}, out_dir.path()));
    w.select(0);
    QVERIFY(w.wait_until_rendered());

    const qreal scale = w.preview->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        QCOMPARE(scale, qgetenv("QT_SCALE_FACTOR").toDouble());
    }
    const QPixmap page = w.page->pixmap();
    QCOMPARE(page.devicePixelRatio(), scale);
    // As tall as the room for it, in the screen's pixels, and a third as
    // wide, as the page is.
    const QSize room = w.page->contentsRect().size();
    QVERIFY(page.height() <= qRound(room.height() * scale) + 1);
    QVERIFY(page.height() >= qRound(room.height() * scale) - 1);
    QVERIFY(qAbs(page.width() * 3 - page.height()) <= 3);
    const QPixmap thumbnail = w.thumbnails->item(0)->icon().pixmap(w.thumbnails->iconSize());
    QVERIFY(!thumbnail.isNull());
    QCOMPARE(shade_of(thumbnail.toImage()), Shade::red);

    // A larger room: the page is rendered anew to fill it.
    const int before = page.height();
    w.panel->resize(900, 900);
    QTRY_VERIFY_WITH_TIMEOUT(w.page->pixmap().height() > before && !w.preview->is_busy(), 60000);
    QCOMPARE(w.page->pixmap().devicePixelRatio(), scale);
}

QTEST_MAIN(CopyPreviewTest)
#include "copy_preview_test.moc"
