// What a user does with an entry's copy: the gestures and the context menu
// hand the copy's URL, or its folder's, to the opener that stands in for the
// desktop; a copy that nothing can open is told of in one log line; the
// path goes to the clipboard. First on a list of its own, then in the panel
// after a real batch.

#include "entry_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "coloured_pages_pdf.h"
#include "pdf_repair_ui.h"

using nelvo::EntryActions;

namespace {

// Checks what EntryActions does with the copy of a list's current entry, with a recording function
// in place of the desktop's opener. The table-driven test builds a bare list, stores a copy's path
// under this role and lets a callback read it back, so the role only has to agree within this
// test. Each row performs one gesture and compares the URLs that were recorded and the not_opened
// lines that were emitted. The panel test repeats the gestures around a real batch, where the
// panel itself knows which entries have a copy. Gestures act on the current item, so a row has to
// be made current before perform is called.
constexpr int COPY_ROLE = Qt::UserRole + 7;

void write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

QStringList texts_of(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts.append(action->text());
    return texts;
}

// Matches the whole text exactly and gives null when no action has it. Callers trigger the result
// directly, so a renamed menu entry has to be renamed in these tests as well.
QAction* action_named(QWidget* widget, const QString& text) {
    for (QAction* action : widget->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// What the user does to the current entry.
enum class Gesture { double_click, return_key, open_copy, show_in_folder };

// Needs a current item in a list that is shown, since the click lands in the middle of that item's
// rectangle. visualItemRect answers in viewport coordinates, which is why the mouse events go to
// the viewport while the key goes to the list itself.
void perform(QListWidget* list, Gesture gesture) {
    const QRect rect = list->visualItemRect(list->currentItem());
    switch (gesture) {
        case Gesture::double_click:
            // A double-click is a press, a release and a second press.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            break;
        case Gesture::return_key:
            QTest::keyClick(list, Qt::Key_Return);
            break;
        case Gesture::open_copy:
            action_named(list, "Open copy")->trigger();
            break;
        case Gesture::show_in_folder:
            action_named(list, "Show in folder")->trigger();
            break;
    }
}

}  // namespace

// Lets the test table hold a Gesture in a column and QFETCH read it back. The macro specialises a
// Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Gesture)

class EntryActionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void gestures_hand_the_url_to_the_opener_data();
    void gestures_hand_the_url_to_the_opener();
    void copy_path_puts_the_native_path_on_the_clipboard();
    void in_the_panel_after_a_batch();

private:
    // A member, so that the folder lasts for all the tests and is removed with the test object.
    QTemporaryDir config_home;
};

// Qt Test runs this once before the first test. The C locale is set because texts are compared
// literally, and the settings folder and names are set before any panel exists, so that no panel
// starts with the user's own settings.
void EntryActionsTest::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QVERIFY(config_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    QCoreApplication::setOrganizationName("Nelvo");
    QCoreApplication::setApplicationName("Entry Actions Test");
}

// The opened column says what the opener is asked for, not whether it succeeds: the "no viewer"
// rows still expect "copy", along with a log line. Rows without a copy expect neither a URL nor a
// line, as the gesture is to pass silently.
void EntryActionsTest::gestures_hand_the_url_to_the_opener_data() {
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<bool>("with_copy");
    QTest::addColumn<bool>("opens");      // whether a program is found
    QTest::addColumn<QString>("opened");  // "copy", "folder" or none
    QTest::addColumn<QString>("log");     // the line when nothing opened it
    const QString no_program = "No program to open \"%1\" was found.";
    const QString no_folder_program = "No program to show the folder \"%1\" was found.";
    QTest::newRow("double-click") << Gesture::double_click << true << true << "copy"
                                  << "";
    QTest::newRow("Return") << Gesture::return_key << true << true << "copy"
                            << "";
    QTest::newRow("Open copy") << Gesture::open_copy << true << true << "copy"
                               << "";
    QTest::newRow("Show in folder") << Gesture::show_in_folder << true << true << "folder"
                                    << "";
    QTest::newRow("double-click, no viewer")
        << Gesture::double_click << true << false << "copy" << no_program;
    QTest::newRow("Show in folder, no file manager")
        << Gesture::show_in_folder << true << false << "folder" << no_folder_program;
    QTest::newRow("double-click, no copy") << Gesture::double_click << false << true << ""
                                           << "";
    QTest::newRow("Return, no copy") << Gesture::return_key << false << true << ""
                                     << "";
    QTest::newRow("Open copy, no copy") << Gesture::open_copy << false << true << ""
                                        << "";
}

void EntryActionsTest::gestures_hand_the_url_to_the_opener() {
    QFETCH(Gesture, gesture);
    QFETCH(bool, with_copy);
    QFETCH(bool, opens);
    QFETCH(QString, opened);
    QFETCH(QString, log);
    QTemporaryDir out_dir;
    const QString copy = out_dir.filePath("a copy.pdf");
    QListWidget list;
    list.addItem("first entry");
    list.addItem("second entry");
    if (with_copy) list.item(1)->setData(COPY_ROLE, copy);
    // An entry without data under the role yields an empty string, which is turned into "no copy".
    // That is how the first entry, and the second when with_copy is false, come to have none.
    auto* actions = new EntryActions(&list, [](const QListWidgetItem* item) {
        const QString path = item->data(COPY_ROLE).toString();
        return path.isEmpty() ? std::nullopt
                              : std::optional(std::filesystem::path(path.toStdString()));
    });
    QList<QUrl> urls;
    // The URL is recorded before the answer is given, so a refused one is still listed and can be
    // checked.
    actions->set_opener([&](const QUrl& url) {
        urls.append(url);
        return opens;
    });
    QSignalSpy lines(actions, &EntryActions::not_opened);
    list.resize(300, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setCurrentRow(1);

    QCOMPARE(list.contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(texts_of(list.actions()), QStringList({"Open copy", "Show in folder", "Copy path"}));
    // The actions stay in the menu whether or not there is a copy; only their enabled state
    // follows the current entry.
    for (QAction* action : list.actions()) QCOMPARE(action->isEnabled(), with_copy);

    perform(&list, gesture);
    const QList<QUrl> expected = opened == "copy" ? QList<QUrl>{QUrl::fromLocalFile(copy)}
                                 : opened == "folder"
                                     ? QList<QUrl>{QUrl::fromLocalFile(out_dir.path())}
                                     : QList<QUrl>{};
    QCOMPARE(urls, expected);
    if (log.isEmpty()) {
        QCOMPARE(lines.size(), 0);
    } else {
        QCOMPARE(lines.size(), 1);
        const QString named = opened == "copy" ? copy : out_dir.path();
        // The first argument of the only signal is the finished line. For "double-click, no
        // viewer", %1 becomes the copy's path with native separators; for the folder row it is the
        // path of out_dir.
        QCOMPARE(lines[0][0].toString(), log.arg(QDir::toNativeSeparators(named)));
    }

    // The entry without a copy offers nothing.
    list.setCurrentRow(0);
    for (QAction* action : list.actions()) QVERIFY(!action->isEnabled());
}

void EntryActionsTest::copy_path_puts_the_native_path_on_the_clipboard() {
    QListWidget list;
    list.addItem("entry");
    // The file is never created: copying the path must work from the name alone.
    const QString copy = QDir::temp().filePath("repaired/report.pdf");
    new EntryActions(&list, [&](const QListWidgetItem*) {
        return std::optional(std::filesystem::path(copy.toStdString()));
    });
    list.setCurrentRow(0);
    // A known text goes in first, so the comparison cannot pass on something left on the clipboard
    // earlier.
    QGuiApplication::clipboard()->setText("before");
    action_named(&list, "Copy path")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(copy));
}

void EntryActionsTest::in_the_panel_after_a_batch() {
    QTemporaryDir in_dir;
    QTemporaryDir out_dir;
    write_file(in_dir.filePath("one.pdf"), nelvo::testing::coloured_pages_pdf({}));
    write_file(in_dir.filePath("junk.pdf"), "nothing of a PDF here\n");
    nelvo::PdfRepairPanel panel;
    panel.resize(900, 660);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* actions = panel.findChild<EntryActions*>();
    QVERIFY(actions != nullptr);
    QList<QUrl> urls;
    bool opens = true;
    actions->set_opener([&](const QUrl& url) {
        urls.append(url);
        return opens;
    });
    QListWidget* list = nullptr;
    for (auto* found : panel.findChildren<QListWidget*>()) {
        // The panel also holds the preview's thumbnail strip, which is a QListWidget too; it is
        // told apart by its object name.
        if (found->objectName() != "preview_thumbnails") list = found;
    }
    auto* log = panel.findChild<QTextEdit*>();
    QPushButton* repair = nullptr;
    for (auto* btn : panel.findChildren<QPushButton*>()) {
        if (btn->text() == "Repair") repair = btn;
    }
    QVERIFY(list && log && repair);

    panel.add_inputs({in_dir.filePath("one.pdf"), in_dir.filePath("junk.pdf")});
    panel.findChild<QLineEdit*>()->setText(out_dir.path());
    // Before the batch no entry has a copy.
    list->setCurrentRow(0);
    perform(list, Gesture::double_click);
    QVERIFY(urls.isEmpty());
    repair->click();
    // The button serves as the sign that the batch has ended. This relies on click() having
    // disabled it before returning, or the wait would be over at once.
    QTRY_VERIFY_WITH_TIMEOUT(repair->isEnabled(), 30000);

    list->setCurrentRow(0);
    perform(list, Gesture::double_click);
    QCOMPARE(urls, QList<QUrl>({QUrl::fromLocalFile(out_dir.filePath("one.pdf"))}));
    list->setCurrentRow(1);
    perform(list, Gesture::return_key);
    // Still the one URL from the first entry: the junk file gave no copy, so Return on it asks the
    // opener for nothing.
    QCOMPARE(urls.size(), 1);

    // No viewer: one line in the log, no dialog.
    opens = false;
    list->setCurrentRow(0);
    perform(list, Gesture::open_copy);
    const QString expected = "No program to open \"" +
                             QDir::toNativeSeparators(out_dir.filePath("one.pdf")) +
                             "\" was found.";
    // Looks at the last line only, so the message has to be the latest thing logged; the batch's
    // own lines before it do not matter.
    QCOMPARE(log->toPlainText().split('\n').last(), expected);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(EntryActionsTest)
#include "entry_actions_test.moc"
