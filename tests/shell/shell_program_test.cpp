// The real program, started as a process on a virtual X display of its own: it
// shows its window, fitted to the screen, and when the window is closed as a
// user closes it (the close request that a window manager sends when the
// close button is pressed) the process ends with status 0. Files named on its
// command line are in its list: pressing Repair repairs them.
//
// Each run gets a settings folder of its own (XDG_CONFIG_HOME), so that the
// tests neither read nor change the user's settings.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "pdf_repair_app.h"
#include "standalone_app_common.h"

#ifdef NELVO_HAVE_XLIB
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

#ifdef NELVO_HAVE_XLIB

// One property of a window as bytes; empty when it is not there.
QByteArray window_property(Display* display, Window window, const char* name, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual_type,
                           &actual_format, &count, &remaining, &data) != Success)
        return {};
    QByteArray bytes;
    if (data && actual_type == type)
        bytes = QByteArray(reinterpret_cast<const char*>(data),
                           static_cast<qsizetype>(
                               count * (actual_format == 32 ? sizeof(long) : actual_format / 8)));
    if (data) XFree(data);
    return bytes;
}

// The shown top-level window whose title is `title`, or None. Without a window
// manager the program's windows are direct children of the root.
Window find_shown_window(Display* display, const QByteArray& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    Window found = None;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable) continue;
        if (window_property(display, children[i], "_NET_WM_NAME", utf8) == title)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// What a window manager does when its user presses a window's close button.
bool send_close_request(Display* display, Window window) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* supported = nullptr;
    int count = 0;
    bool takes_it = false;
    if (XGetWMProtocols(display, window, &supported, &count)) {
        for (int i = 0; i < count; ++i) takes_it = takes_it || supported[i] == delete_window;
        XFree(supported);
    }
    if (!takes_it) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return true;
}

// The smallest size that the window asks the window manager to allow.
QSize minimum_size_hint(Display* display, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return {};
    return {hints.min_width, hints.min_height};
}

// Ends the program, when it still runs, as the guard goes out of scope.
auto killed_at_end(QProcess& program) {
    return qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
}

// The program's main window once it is shown, or None after 30 seconds.
Window wait_for_main_window(Display* display) {
    const QByteArray title = QByteArray(nelvo::APP_NAME) + "  (" + nelvo::WEBSITE + ")";
    for (int waited = 0; waited < 30000; waited += 50) {
        if (const Window window = find_shown_window(display, title)) return window;
        QTest::qWait(50);
    }
    return None;
}

#endif

// The screen of the virtual display: the window must fit into it also at
// twice the scale, as on a small laptop's screen.
const QSize SCREEN_SIZE(1280, 900);

// A one-page PDF whose cross-reference table and trailer are gone.
QByteArray small_pdf() {
    return "%PDF-1.4\n"
           "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n";
}

}  // namespace

class ShellProgramTest : public QObject {
    Q_OBJECT

private:
    QProcess xvfb;
    QString display_name;

    // The program's environment: the virtual display, and settings of its
    // own in config_home.
    QProcessEnvironment program_environment(const QString& config_home) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
        return env;
    }

private slots:
    void initTestCase() {
#ifndef NELVO_HAVE_XLIB
        QSKIP("built without Xlib: cannot close the window as a window manager would");
#else
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            QSKIP("Xvfb is not installed (Debian package xvfb): the program needs a display");
        // -displayfd: the server picks a free display and writes its number to
        // stdout, so tests running side by side never collide. -noreset: the
        // server otherwise resets when its last client leaves, and a row that
        // connects during that reset finds no display.
        xvfb.start(
            server,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"),
             QStringLiteral("%1x%2x24").arg(SCREEN_SIZE.width()).arg(SCREEN_SIZE.height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY2(xvfb.waitForStarted(10000), qPrintable(xvfb.errorString()));
        QByteArray number;
        while (!number.endsWith('\n') && xvfb.waitForReadyRead(20000)) number += xvfb.readAll();
        QVERIFY2(number.endsWith('\n'), "Xvfb did not report its display");
        display_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
#endif
    }

    void cleanupTestCase() {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000)) xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }

    // Started by its full path, the program finds the logo beside itself;
    // started by a bare name found through PATH, the first argument has no
    // folder part, so the logo is looked for in the working folder.
    void window_shows_and_closing_it_ends_with_status_0_data() {
        QTest::addColumn<bool>("by_bare_name");
        QTest::addColumn<bool>("logo_in_working_folder");
        QTest::addColumn<bool>("expect_icon");
        QTest::addColumn<int>("scale");
        QTest::newRow("full path") << false << false << true << 1;
        QTest::newRow("bare name, no logo in the working folder") << true << false << false << 1;
        QTest::newRow("bare name, logo in the working folder") << true << true << true << 1;
        // 700 by 700 at twice the scale is larger than the screen.
        QTest::newRow("twice the scale") << false << false << true << 2;
    }
    void window_shows_and_closing_it_ends_with_status_0() {
#ifdef NELVO_HAVE_XLIB
        QFETCH(bool, by_bare_name);
        QFETCH(bool, logo_in_working_folder);
        QFETCH(bool, expect_icon);
        QFETCH(int, scale);
        Display* display = XOpenDisplay(display_name.toLatin1().constData());
        QVERIFY2(display, "cannot open the virtual display");
        auto close_display = qScopeGuard([display] { XCloseDisplay(display); });

        QProcess program;
        QTemporaryDir config_home;
        QProcessEnvironment env = program_environment(config_home.path());
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        const QFileInfo app(QStringLiteral(NELVO_APP_PATH));
        QTemporaryDir working_folder;
        QVERIFY(working_folder.isValid());
        if (logo_in_working_folder)
            QVERIFY(QFile::copy(app.dir().filePath(QStringLiteral("logo.png")),
                                working_folder.filePath(QStringLiteral("logo.png"))));
        program.setWorkingDirectory(working_folder.path());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        if (by_bare_name) {
            // The shell's exec hands the bare name on as the first argument,
            // as a command typed at a prompt does.
            env.insert(QStringLiteral("PATH"),
                       app.absolutePath() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
            program.setProcessEnvironment(env);
            program.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec ") + app.fileName()});
        } else {
            program.setProcessEnvironment(env);
            program.start(app.absoluteFilePath(), {});
        }
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        const auto stop_program = killed_at_end(program);
        const Window window = wait_for_main_window(display);
        QVERIFY2(window != None, "the window did not show");

        XWindowAttributes attributes;
        QVERIFY(XGetWindowAttributes(display, window, &attributes));
        const QRect screen(QPoint(), SCREEN_SIZE);
        const QRect placed(attributes.x, attributes.y, attributes.width, attributes.height);
        if (scale == 1) {
            QCOMPARE(placed.size(), QSize(700, 700));
        } else {
            // As large as the screen allows, centred, and allowed no larger
            // a minimum than the screen.
            QVERIFY2(placed.height() < 700 * scale, "the window was not made to fit");
            QVERIFY2(qAbs(placed.center().x() - screen.center().x()) <= 16 * scale &&
                         qAbs(placed.center().y() - screen.center().y()) <= 16 * scale,
                     "the window is not centred");
            const QSize minimum = minimum_size_hint(display, window);
            QVERIFY(minimum.isValid());
            QVERIFY2(minimum.width() <= placed.width() && minimum.height() <= placed.height(),
                     "the window is smaller than its minimum");
        }
        QVERIFY2(screen.contains(placed), "the window reaches off the screen");
        // The window takes logo.png as its icon when it finds one.
        QCOMPARE(!window_property(display, window, "_NET_WM_ICON", XA_CARDINAL).isEmpty(),
                 expect_icon);
        QCOMPARE(program.state(), QProcess::Running);

        QVERIFY2(send_close_request(display, window), "the window takes no close request");
        QVERIFY2(program.waitForFinished(30000), "the program did not end after its window closed");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
#endif
    }
    void files_on_the_command_line_are_in_the_list() {
#ifdef NELVO_HAVE_XLIB
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) QSKIP("xdotool is not installed (Debian package xdotool)");
        Display* display = XOpenDisplay(display_name.toLatin1().constData());
        QVERIFY2(display, "cannot open the virtual display");
        auto close_display = qScopeGuard([display] { XCloseDisplay(display); });

        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString out_dir = files.filePath(QStringLiteral("copies"));
        const QStringList inputs = {files.filePath(QStringLiteral("first.pdf")),
                                    files.filePath(QStringLiteral("second.pdf"))};
        for (const QString& input : inputs) {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(small_pdf());
        }
        // The output folder as an earlier run left it in the settings.
        QTemporaryDir config_home;
        {
            QSettings earlier_run(
                config_home.filePath(QStringLiteral("Nelvo/") + nelvo::APP_NAME + ".conf"),
                QSettings::IniFormat);
            earlier_run.setValue(QStringLiteral("panel/output_folder"), out_dir);
        }

        const QProcessEnvironment env = program_environment(config_home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // As "Open with" starts it: the files' full paths after the program.
        program.start(QStringLiteral(NELVO_APP_PATH), inputs);
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        const auto stop_program = killed_at_end(program);
        const Window window = wait_for_main_window(display);
        QVERIFY2(window != None, "the window did not show");

        // Started with files, the window has Repair under the keyboard: the
        // user gives the window the focus and presses Space.
        const QString id = QString::number(window);
        QProcess keys;
        keys.setProcessEnvironment(env);
        keys.start(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id,
                             QStringLiteral("sleep"), QStringLiteral("0.5"), QStringLiteral("key"),
                             QStringLiteral("space")});
        QVERIFY(keys.waitForFinished(20000));
        QCOMPARE(keys.exitCode(), 0);

        // Both files were listed, in their order: each has its copy.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(out_dir).entryList(QDir::Files, QDir::Name),
            QStringList({QStringLiteral("first.pdf"), QStringLiteral("second.pdf")}), 30000);
        for (int i = 0; i < inputs.size(); ++i) {
            QFile copy(QDir(out_dir).filePath(QFileInfo(inputs[i]).fileName()));
            QTRY_VERIFY_WITH_TIMEOUT(copy.size() > small_pdf().size(), 10000);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QVERIFY(copy.readAll().startsWith(small_pdf()));
        }

        // The copies are there a moment before the window has taken the
        // batch's end: a close in between asks whether to stop, and the user
        // takes the default answer (keep working), upon which the window
        // closes as soon as the batch has ended.
        QVERIFY2(send_close_request(display, window), "the window takes no close request");
        bool answered = false;
        for (int waited = 0; waited < 30000 && !program.waitForFinished(100); waited += 100) {
            const Window question = find_shown_window(display, "Batch under way");
            if (question == None || answered) continue;
            QProcess answer;
            answer.setProcessEnvironment(env);
            answer.start(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                   QString::number(question), QStringLiteral("key"),
                                   QStringLiteral("Return")});
            QVERIFY(answer.waitForFinished(20000));
            answered = answer.exitCode() == 0;
        }
        QVERIFY2(program.state() == QProcess::NotRunning,
                 "the program did not end after its window closed");
        QCOMPARE(program.exitCode(), 0);
#endif
    }
};

QTEST_GUILESS_MAIN(ShellProgramTest)
#include "shell_program_test.moc"
