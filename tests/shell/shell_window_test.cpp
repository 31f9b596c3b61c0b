// The window shell in process: the rendering defaults, the main window's
// frame around any panel, and the About box.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <functional>

#include "pdf_repair_ui.h"
#include "standalone_app_common.h"

using nelvo::AboutDialog;
using nelvo::StandaloneMainWindow;

namespace {

// The order matters: the saved state, the before and after lists of the data rows and the loops up
// to 3 all refer to these variables by position.
const char* const RENDERING_VARIABLES[] = {"QT_OPENGL", "QT_QUICK_BACKEND", "QT_ANGLE_PLATFORM"};

const QString NAME = QStringLiteral("Sample Tool");
// Compared character for character with the label's source text in about_box, which then also
// checks how that markup reads once it is rendered.
const QString CONTACT_TEXT = QStringLiteral(
    "Website: <a href='https://nelvo.example'>nelvo.example</a><br>"
    "WhatsApp: +44 20 7946 0958");
const QString REQUIREMENTS_TEXT =
    QStringLiteral("Requires Windows 10 / Windows Server 2019 or later (64-bit).");
#ifdef Q_OS_WIN
// A constant, not a preprocessor block around each use, so the Windows branches of the tests are
// compiled on the other platforms too.
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif
// The About box's rows: the logo, the name, the version, the contact label,
// the requirements (Windows only) and OK.
int about_rows(bool with_logo) { return (with_logo ? 1 : 0) + 4 + (ON_WINDOWS ? 1 : 0); }

// None leaves the folder without the entry, Image puts a readable picture there, and Folder makes
// an entry that exists but yields no pixmap. The third case tells "exists" apart from "can be
// loaded".
enum class Logo { None, Image, Folder };

// Puts what the row asks for at dir/logo.png; the image is twice as wide as
// it is high, so that the scaled sizes show the proportion is kept.
void make_logo(const QTemporaryDir& dir, Logo logo) {
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    if (logo == Logo::Image) {
        // 200 by 100 comes out as 80 by 40 in the window's header and 160 by 80 in the About box;
        // a scaling that ignored the proportion would give other heights.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(path));
    } else if (logo == Logo::Folder) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logo.png")));
    }
}

// The widget that holds the header row and the panel, inside the area that
// scrolls them on a screen too small for the panel.
QWidget* central_of(StandaloneMainWindow& window) {
    // Null when the central widget is no scroll area, so a changed frame shows up as a failed
    // check in the tests that verify the result.
    auto* scroll = qobject_cast<QScrollArea*>(window.centralWidget());
    return scroll ? scroll->widget() : nullptr;
}

QHBoxLayout* header_of(StandaloneMainWindow& window) {
    // The header row is a layout nested as the first item of the central layout, not a widget of
    // its own. An item that is no horizontal layout gives null.
    auto* central = central_of(window)->layout();
    return central ? qobject_cast<QHBoxLayout*>(central->itemAt(0)->layout()) : nullptr;
}

// Null covers three cases: an index past the end, an item that holds no widget (a spacer or a
// nested layout), and a widget that is no label. Callers verify the result before they read it.
QLabel* label_at(QLayout* layout, int index) {
    auto* item = layout->itemAt(index);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// The box that the next press opens runs modally, so it is answered from a
// timer inside its own event loop: inspect it, then close it as its user would.
void answer_next_modal(std::function<void(QWidget*)> answer) {
    // On the heap, because this function returns before the box exists: callers arm the timer
    // first and press afterwards, and the press comes back only when the box has closed.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            // Stopped before the answer runs: the answer may process events while the box is still
            // open, and another tick would then answer the same box twice.
            poll->stop();
            // Not deleted at once, since the timer's own signal is being handled and the running
            // lambda, with its copy of the answer, belongs to that connection.
            poll->deleteLater();
            answer(box);
        }
    });
    poll->start();
}

// Any entry named logo.png counts as the logo, even one that is no image.
void add_logo_rows() {
    QTest::addColumn<Logo>("logo");
    QTest::newRow("no logo") << Logo::None;
    QTest::newRow("logo image") << Logo::Image;
    QTest::newRow("folder named logo.png") << Logo::Folder;
}

// Sends real mouse events to the middle of the button, so the click takes the path a user's click
// takes.
void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each of its
// data rows. A function ending in _data supplies the rows of the test whose name it extends.
class ShellWindowTest : public QObject {
    Q_OBJECT

private:
    // The value alone is not enough to restore a variable: qgetenv returns an empty array both for
    // an absent variable and for an empty one, so saved_set keeps the difference.
    QByteArray saved_values[3];
    bool saved_set[3] = {};

    // A member, so that the folder outlasts all the tests and is removed with the test object.
    QTemporaryDir config_home;

private slots:
    void initTestCase() {
        // The settings go to a folder of this run's own, never the user's.
        QVERIFY(config_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
        // The About box is expected to show this same macro in its version row.
        QCoreApplication::setApplicationVersion(QStringLiteral(NELVO_VERSION));
    }
    void init() {
        for (int i = 0; i < 3; ++i) {
            saved_set[i] = qEnvironmentVariableIsSet(RENDERING_VARIABLES[i]);
            saved_values[i] = qgetenv(RENDERING_VARIABLES[i]);
        }
    }
    // Runs also after a test that returned early at a failed check, so changed variables do not
    // leak into the next row.
    void cleanup() {
        for (int i = 0; i < 3; ++i) {
            if (saved_set[i])
                qputenv(RENDERING_VARIABLES[i], saved_values[i]);
            else
                qunsetenv(RENDERING_VARIABLES[i]);
        }
    }

    void rendering_defaults_fill_only_absent_variables_data() {
        // One value per variable; an invalid QVariant stands for "absent".
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QByteArrayList>("after");
        // A default QVariant is invalid, while one that holds an empty QByteArray is valid. That
        // is how a row can ask for "absent" and for "present but empty" separately.
        const QVariant absent;
        QTest::newRow("none set") << QVariantList{absent, absent, absent}
                                  << QByteArrayList{"software", "software", "software"};
        // Shows that the variables are judged one by one: "desktop" stays, and the two absent ones
        // still become "software".
        QTest::newRow("one set to another value")
            << QVariantList{QByteArray("desktop"), absent, absent}
            << QByteArrayList{"desktop", "software", "software"};
#ifndef Q_OS_WIN  // the C runtime there cannot hold an empty variable
        QTest::newRow("one set to an empty value") << QVariantList{QByteArray(""), absent, absent}
                                                   << QByteArrayList{"", "software", "software"};
        // The mirror of the row above: only the first variable is absent, so only it is filled,
        // and the empty last one stays empty.
        QTest::newRow("last one empty, middle one set")
            << QVariantList{absent, QByteArray("rhi"), QByteArray("")}
            << QByteArrayList{"software", "rhi", ""};
#endif
        QTest::newRow("all set") << QVariantList{QByteArray("angle"), QByteArray("opengl"),
                                                 QByteArray("d3d11")}
                                 << QByteArrayList{"angle", "opengl", "d3d11"};
    }
    void rendering_defaults_fill_only_absent_variables() {
        QFETCH(QVariantList, before);
        QFETCH(QByteArrayList, after);
        // Each variable is either set or removed here, so the row starts from its own state
        // whatever the environment of the test run holds.
        for (int i = 0; i < 3; ++i) {
            if (before[i].isValid())
                qputenv(RENDERING_VARIABLES[i], before[i].toByteArray());
            else
                qunsetenv(RENDERING_VARIABLES[i]);
        }

        nelvo::apply_rendering_defaults();

        for (int i = 0; i < 3; ++i) {
            // Checked before the value, because for a row that expects "" the comparison alone
            // would also pass if the variable were absent.
            QVERIFY2(qEnvironmentVariableIsSet(RENDERING_VARIABLES[i]), RENDERING_VARIABLES[i]);
            QCOMPARE(qgetenv(RENDERING_VARIABLES[i]), after[i]);
        }
    }

    // The first pattern takes lower-case host labels ending in the reserved domain, so a scheme, a
    // slash or a capital letter fails it. The second wants a plus sign and at least two digit
    // groups with exactly one blank between them.
    void contact_constants_name_no_real_party() {
        // A bare host under the reserved domain, and a number in the
        // international form with blanks between the digit groups.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)*\\.example$"))
                    .match(QString::fromLatin1(nelvo::WEBSITE))
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\+[0-9]+( [0-9]+)+$"))
                    .match(QString::fromLatin1(nelvo::WHATSAPP))
                    .hasMatch());
    }

    void logo_path_is_beside_the_program() {
        // Only the last part of the path is replaced. The program named here need not exist for
        // the result.
        QCOMPARE(nelvo::logo_path_for(QStringLiteral("/opt/tool/bin/program")),
                 QStringLiteral("/opt/tool/bin/logo.png"));
        // Relative, and a bare name as found through the search path: both are
        // resolved against the working folder.
        const QString cwd = QDir::currentPath();
        QCOMPARE(nelvo::logo_path_for(QStringLiteral("sub/program")),
                 QDir(cwd).filePath(QStringLiteral("sub/logo.png")));
        QCOMPARE(nelvo::logo_path_for(QStringLiteral("program")),
                 QDir(cwd).filePath(QStringLiteral("logo.png")));
    }

    void main_window_frames_the_panel_data() { add_logo_rows(); }
    void main_window_frames_the_panel() {
        QFETCH(Logo, logo);
        QTemporaryDir dir;
        make_logo(dir, logo);
        // Created without a parent: the window takes it into its central widget, as the check of
        // parentWidget below confirms, and deletes it with the rest.
        auto* panel = new QTextEdit;  // any widget will do
        StandaloneMainWindow window(NAME, dir.filePath(QStringLiteral("logo.png")), panel);

        QCOMPARE(window.windowTitle(), QStringLiteral("Sample Tool  (nelvo.example)"));
        QCOMPARE(window.parent(), nullptr);
        // An entry that merely exists is enough for an icon, so the folder row expects one that is
        // not null as well.
        QCOMPARE(window.windowIcon().isNull(), logo == Logo::None);
        // Looked for among the children, because asking a QMainWindow for its menuBar() or
        // statusBar() creates one when there is none.
        QVERIFY(window.findChildren<QMenuBar*>().isEmpty());
        QVERIFY(window.findChildren<QToolBar*>().isEmpty());
        QVERIFY(window.findChildren<QStatusBar*>().isEmpty());

        QWidget* central = central_of(window);
        QVERIFY(central);

        auto* central_layout = qobject_cast<QVBoxLayout*>(central->layout());
        QVERIFY(central_layout);
        QCOMPARE(central_layout->count(), 2);
        QCOMPARE(central_layout->itemAt(1)->widget(), panel);
        QCOMPARE(panel->parentWidget(), central);

        QHBoxLayout* header = header_of(window);
        QVERIFY(header);
        // Index of the next header item to check. It moves on by one when a logo label comes
        // first, so the checks below serve both layouts.
        int next = 0;
        if (logo != Logo::None) {
            QLabel* logo_label = label_at(header, next++);
            QVERIFY(logo_label);
            if (logo == Logo::Image)
                QCOMPARE(logo_label->pixmap().size(), QSize(80, 40));
            else
                QVERIFY(logo_label->pixmap().isNull());
        }
        // Name, spacer and About button follow the optional logo: 3 items without it, 4 with it.
        QCOMPARE(header->count(), next + 3);
        QLabel* name = label_at(header, next);
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("<b>Sample Tool</b>"));
        QVERIFY(header->itemAt(next + 1)->spacerItem());
        QCOMPARE(header->stretch(next + 1), 0);
        auto* about_btn = qobject_cast<QPushButton*>(header->itemAt(next + 2)->widget());
        QVERIFY(about_btn);
        QCOMPARE(about_btn->text(), QStringLiteral("About"));
    }

    // The header and the panel fill the window, which scrolls them only when
    // it is smaller than their least size.
    void content_fills_the_window_and_scrolls_only_below_its_least_size_data() {
        // 700 by 700 leaves the repair panel more than its least size; 300 by 200 does not, so
        // there the content keeps its least size and overflows the view.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("roomy") << QSize(700, 700) << false;
        QTest::newRow("small") << QSize(300, 200) << true;
    }
    void content_fills_the_window_and_scrolls_only_below_its_least_size() {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        // The repair panel: wrapped text above views that prefer far more
        // height than they need.
        auto* panel = new nelvo::PdfRepairPanel;
        StandaloneMainWindow window(NAME, QString(), panel);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* scroll = qobject_cast<QScrollArea*>(window.centralWidget());
        QVERIFY(scroll);
        QWidget* central = central_of(window);
        // Expanding a size by the hint changes it when either dimension is below the hint, so
        // equality means that both are large enough. It is retried because the layout settles only
        // as events are processed.
        QTRY_VERIFY(central->size().expandedTo(central->minimumSizeHint()) == central->size());
        // A scroll bar's maximum is above 0 exactly when the content is higher than the viewport.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        // With room to spare the content must also fill the viewport exactly, leaving no strip
        // beside or below it.
        if (!scrolls) QCOMPARE(central->size(), scroll->viewport()->size());
    }

    void about_box_data() { add_logo_rows(); }
    void about_box() {
        QFETCH(Logo, logo);
        QTemporaryDir dir;
        make_logo(dir, logo);
        // Declared before the dialog, so the dialog is destroyed first and the parent never tries
        // to delete a child that lives on the stack.
        QWidget parent;
        AboutDialog about(NAME, dir.filePath(QStringLiteral("logo.png")), &parent);

        QCOMPARE(about.parentWidget(), &parent);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Sample Tool"));
        auto* layout = qobject_cast<QVBoxLayout*>(about.layout());
        QVERIFY(layout);
        int next = 0;
        if (logo != Logo::None) {
            QLabel* logo_label = label_at(layout, next++);
            QVERIFY(logo_label);
            QCOMPARE(logo_label->alignment(), Qt::AlignCenter);
            if (logo == Logo::Image)
                QCOMPARE(logo_label->pixmap().size(), QSize(160, 80));
            else
                QVERIFY(logo_label->pixmap().isNull());
        }
        // For example 5 rows with a logo outside Windows (1 + 4 + 0), and 6 with a logo on Windows
        // (1 + 4 + 1). An extra or lost row fails here before the rows are read one by one.
        QCOMPARE(layout->count(), about_rows(logo != Logo::None));

        QLabel* title = label_at(layout, next++);
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("<b>Sample Tool</b>"));
        QCOMPARE(title->alignment(), Qt::AlignCenter);

        // The version of this build, the one the command line reports too.
        QLabel* version = label_at(layout, next++);
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("Version " NELVO_VERSION));
        QCOMPARE(version->alignment(), Qt::AlignCenter);

        QLabel* info = label_at(layout, next++);
        QVERIFY(info);
        QCOMPARE(info->text(), CONTACT_TEXT);
        QCOMPARE(info->alignment(), Qt::AlignCenter);
        // Without this flag a click on the link would only emit a signal and open nothing.
        QVERIFY(info->openExternalLinks());
        // The link as a browser would get it: visible host, target https://host.
        QTextDocument doc;
        doc.setHtml(info->text());
        // Each entry is "visible text=target". Comparing the whole list also proves that there is
        // exactly one link, not just that the right one is among them.
        QStringList anchors;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    anchors << it.fragment().text() + QLatin1Char('=') +
                                   it.fragment().charFormat().anchorHref();
        QCOMPARE(anchors, QStringList{QStringLiteral("nelvo.example=https://nelvo.example")});
        // The line break of the markup becomes a newline in the plain text.
        QCOMPARE(doc.toPlainText(),
                 QStringLiteral("Website: nelvo.example\nWhatsApp: +44 20 7946 0958"));

        // The requirement of the Windows build, stated only there.
        if (ON_WINDOWS) {
            QLabel* requirements = label_at(layout, next++);
            QVERIFY(requirements);
            QCOMPARE(requirements->text(), REQUIREMENTS_TEXT);
            QCOMPARE(requirements->textFormat(), Qt::PlainText);
            QCOMPARE(requirements->styleSheet(), QStringLiteral("color: #888888;"));
            QCOMPARE(requirements->alignment(), Qt::AlignCenter);
        }
        // Goes over all labels, not just the rows known above, so a mention of Windows anywhere in
        // the box fails on other platforms.
        for (const QLabel* label : about.findChildren<QLabel*>())
            QVERIFY2(ON_WINDOWS || !label->text().contains(QStringLiteral("Windows")),
                     qPrintable(label->text()));

        // After the rows checked so far, next stands at the last one, the button.
        auto* ok = qobject_cast<QPushButton*>(layout->itemAt(next)->widget());
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // No alignment means that the button fills the width of its row instead of being centred
        // at its own size.
        QCOMPARE(layout->itemAt(next)->alignment(), Qt::Alignment());
        // Shown with show(), not exec(), so that the test itself goes on and can press the button.
        about.show();
        press(ok);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // Each press builds a new modal box, with the logo test made afresh; the
    // window's own icon and header keep what they had when it was built.
    void about_button_builds_a_new_box_on_every_press() {
        QTemporaryDir dir;
        const QString logo_path = dir.filePath(QStringLiteral("logo.png"));
        StandaloneMainWindow window(NAME, logo_path, new QWidget);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Without a logo the header holds the name at 0, the spacer at 1 and the button at 2.
        auto* about_btn = qobject_cast<QPushButton*>(header_of(window)->itemAt(2)->widget());
        QVERIFY(about_btn);

        // What the timer's callback saw of one box. The checks wait until the press has returned:
        // a failed check inside the callback would leave only the callback, with the box still
        // open and the press still waiting.
        struct Seen {
            bool seen = false;
            bool is_about = false;
            bool application_modal = false;
            bool child_of_window = false;
            int open_boxes = 0;
            bool has_logo = false;
            // Tells whether this very object was seen before. Comparing addresses would not do,
            // since a new box may be given the memory of a deleted one.
            bool carries_mark = false;
        };
        auto look = [&window](Seen& seen, QWidget* box) {
            auto* about = qobject_cast<AboutDialog*>(box);
            seen.seen = true;
            seen.is_about = about != nullptr;
            seen.application_modal = box->windowModality() == Qt::ApplicationModal;
            seen.child_of_window = box->parentWidget() == &window;
            seen.open_boxes = static_cast<int>(window.findChildren<AboutDialog*>().size());
            // The logo adds one row, so the row count tells whether the box has it.
            seen.has_logo = about && about->layout()->count() == about_rows(true);
            seen.carries_mark = box->property("marked").toBool();
            // Set only after it was read, so a new box reports false and a reused one would report
            // true.
            box->setProperty("marked", true);
        };

        Seen first;
        answer_next_modal([&](QWidget* box) {
            look(first, box);
            press(box->findChild<QPushButton*>());
        });
        press(about_btn);
        // Stays false when no box opened, which would otherwise leave the fields below at their
        // defaults.
        QVERIFY(first.seen);
        QVERIFY(first.is_about);
        QVERIFY(first.application_modal);
        QVERIFY(first.child_of_window);
        QCOMPARE(first.open_boxes, 1);
        QVERIFY(!first.has_logo);
        // The first box is deleted by the time the press returns, not just hidden; otherwise boxes
        // would pile up under the window.
        QVERIFY(window.findChildren<AboutDialog*>().isEmpty());

        // The logo appears only now, after the window was built and the first box closed: the
        // second box must have it, the window must not.
        make_logo(dir, Logo::Image);
        Seen second;
        answer_next_modal([&](QWidget* box) {
            look(second, box);
            // Closed by Escape this time, so both ways out of the box are shown to leave none
            // behind.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        press(about_btn);
        QVERIFY(second.seen);
        QVERIFY(second.is_about);
        QCOMPARE(second.open_boxes, 1);
        QVERIFY2(!second.carries_mark, "the second press showed the first box again");
        QVERIFY(second.has_logo);

        QVERIFY(window.windowIcon().isNull());
        QCOMPARE(header_of(window)->count(), 3);
        QVERIFY(window.findChildren<AboutDialog*>().isEmpty());
    }

    // F1 opens the About box, Ctrl+Q closes the window, as the close
    // button does.
    void keys_open_about_and_close_the_window() {
        QTemporaryDir dir;
        StandaloneMainWindow window(NAME, dir.filePath(QStringLiteral("logo.png")), new QTextEdit);
        window.show();
        // Shortcuts reach only the active window, so the test waits for activation before it sends
        // a key.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        bool about = false;
        answer_next_modal([&](QWidget* box) {
            about = qobject_cast<AboutDialog*>(box) != nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTest::keyClick(&window, Qt::Key_F1);
        QVERIFY(about);
        // The Escape above was meant for the box alone; the window behind it must still be open.
        QVERIFY(window.isVisible());
        // The box had taken the activation, and Ctrl+Q needs the window to have it again.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window.isVisible());
    }

    // However long the name, the title bar has room for the box's title and
    // the title label for its text.
    void about_box_fits_its_title_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QStringLiteral("X");
        QTest::newRow("usual") << NAME;
        QTest::newRow("long") << QStringLiteral("A Tool With A Very Long Name For Its Title Bar");
    }
    void about_box_fits_its_title() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        AboutDialog about(name, dir.filePath(QStringLiteral("logo.png")));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The font set for title bars, or the application's font if none is set for them. It
        // stands in for the real title bar, whose width the test cannot ask for.
        const QFontMetrics title_bar(QApplication::font("QMdiSubWindowTitleBar"));
        QVERIFY(about.width() > title_bar.horizontalAdvance(about.windowTitle()));
        for (QLabel* label : about.findChildren<QLabel*>()) {
            // A label narrower than its size hint would cut off its text.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
    }

    void every_widget_has_an_accessible_name() {
        QTemporaryDir dir;
        // With a picture, the logo label has no text of its own to serve as its name, which makes
        // it the case most easily left unnamed.
        make_logo(dir, Logo::Image);
        const QString logo_path = dir.filePath(QStringLiteral("logo.png"));
        StandaloneMainWindow window(NAME, logo_path, new QWidget);
        // A child of the window, so the search below the window meets the box's widgets too; the
        // second round covers them from the box itself.
        AboutDialog about(NAME, logo_path, &window);
        for (QWidget* top : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&about)}) {
            for (QWidget* widget : top->findChildren<QWidget*>()) {
                // Only labels and buttons are held to the rule; the containers and scroll bars
                // around them are passed over.
                if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QPushButton*>(widget)) continue;
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
                QVERIFY(face != nullptr);
                QVERIFY2(!face->text(QAccessible::Name).isEmpty(),
                         qPrintable(widget->metaObject()->className()));
            }
        }
        // With the logo in front, the button is at 3 instead of 2.
        auto* about_btn = qobject_cast<QPushButton*>(header_of(window)->itemAt(3)->widget());
        QVERIFY(about_btn);
        // Fuller than the visible text "About", so a screen reader's user hears what the box is
        // about.
        QCOMPARE(QAccessible::queryAccessibleInterface(about_btn)->text(QAccessible::Name),
                 QStringLiteral("About Sample Tool"));
    }

    // A German system gets the window in German; a language without a
    // translation keeps it English.
    void system_language_is_loaded_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QString>("title");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                                << QString::fromUtf8("Über")
                                << QString::fromUtf8("Über Sample Tool");
        // A regional variant without texts of its own in this test: it must get the same German as
        // Germany.
        QTest::newRow("Austrian German")
            << QLocale(QLocale::German, QLocale::Austria) << QString::fromUtf8("Über")
            << QString::fromUtf8("Über Sample Tool");
        QTest::newRow("Finnish") << QLocale(QLocale::Finnish) << QStringLiteral("About")
                                 << QStringLiteral("About Sample Tool");
    }
    void system_language_is_loaded() {
        QFETCH(QLocale, locale);
        QFETCH(QString, about);
        QFETCH(QString, title);
        // Before the window and the box are built, so that their texts are looked up with the
        // translation in place.
        nelvo::install_translators(locale);
        // Also runs when a check returns early. Without it the German texts would remain for the
        // Finnish row, which expects English.
        const auto remove = qScopeGuard([] {
            for (auto* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
        });
        QTemporaryDir dir;
        StandaloneMainWindow window(NAME, dir.filePath(QStringLiteral("logo.png")), new QWidget);
        auto* about_btn = qobject_cast<QPushButton*>(header_of(window)->itemAt(2)->widget());
        QVERIFY(about_btn);
        QCOMPARE(about_btn->text(), about);
        AboutDialog box(NAME, dir.filePath(QStringLiteral("logo.png")), &window);
        QCOMPARE(box.windowTitle(), title);
    }
};

// Creates a QApplication, which the widgets here need, before the tests run.
QTEST_MAIN(ShellWindowTest)
#include "shell_window_test.moc"
