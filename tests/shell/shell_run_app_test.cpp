// run_standalone_app from start to end, in process under the offscreen
// platform: the rendering defaults are in place before the panel is built, the
// factory runs once with the application object in place, named for the
// settings, the window is shown at the size asked for (or as large as the
// screen allows, centred) with the panel inside, closing the window ends the
// loop with status 0, and the next run brings the window back as it was.
//
// CTest runs it twice: on the default screen, and on a small one at twice the
// scale (the offscreen platform's configfile).
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "standalone_app_common.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

QWidget* shown_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) return widget;
    return nullptr;
}

// One whole run; `look` sees the shown window once the loop runs, then the
// window is closed.
int run_once(int& argc, char** argv, int& factory_calls,
             const std::function<void(QWidget* window, QWidget* panel)>& look) {
    QWidget* built_panel = nullptr;
    auto factory = [&]() -> QWidget* {
        ++factory_calls;
        check(QApplication::instance() != nullptr, "the application object exists in the factory");
        check(qgetenv("QT_OPENGL") == "software", "QT_OPENGL is software");
        check(
            qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && qgetenv("QT_QUICK_BACKEND").isEmpty(),
            "an empty QT_QUICK_BACKEND keeps its empty value");
        check(qgetenv("QT_ANGLE_PLATFORM") == "software", "QT_ANGLE_PLATFORM is software");
        check(QCoreApplication::organizationName() == QString::fromLatin1(nelvo::ORGANIZATION_NAME),
              "organization name");
        check(QCoreApplication::applicationName() == QStringLiteral("Framed"), "application name");
        check(QCoreApplication::applicationVersion() == QStringLiteral("9.8.7"),
              "application version");
        // A panel that needs more room than a small screen at a large scale
        // leaves, as the repair panel does.
        built_panel = new QWidget;
        built_panel->setMinimumSize(560, 420);
        QTimer::singleShot(0, [&] {
            QWidget* window = shown_window();
            check(window != nullptr, "a window is shown");
            if (!window) {
                QCoreApplication::exit(3);
                return;
            }
            check(window->windowTitle() == QStringLiteral("Framed  (nelvo.example)"),
                  "window title");
            check(window->windowState() == Qt::WindowNoState, "normal window state");
            check(built_panel->window() == window && built_panel->isVisible(),
                  "the panel is inside the shown window");
            look(window, built_panel);
            window->close();
        });
        return built_panel;
    };
    return nelvo::run_standalone_app(argc, argv, QStringLiteral("Framed"), QStringLiteral("9.8.7"),
                                     factory, 640, 480);
}

}  // namespace

int main(int argc, char** argv) {
    qunsetenv("QT_OPENGL");
    qputenv("QT_QUICK_BACKEND", "");  // present though empty: left alone
    qunsetenv("QT_ANGLE_PLATFORM");
    // The settings go to a folder of this run's own, never the user's.
    QTemporaryDir config_home;
    qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());

    int factory_calls = 0;
    QSize first_size;
    const int status = run_once(argc, argv, factory_calls, [&](QWidget* window, QWidget*) {
        const QRect available = window->screen()->availableGeometry();
        check(available.contains(window->frameGeometry()), "the window is inside the screen");
        check(window->frameGeometry().height() <= available.height() &&
                  window->frameGeometry().width() <= available.width(),
              "the window is no larger than the screen");
        if (available.height() >= 600) {
            check(window->size() == QSize(640, 480), "window size as asked");
        } else {
            // Too small a screen for 640 by 480: as large as it allows, centred.
            check(window->height() < 480, "the window is made smaller to fit");
            check(window->width() <= available.width(), "no wider than the screen");
            // Within what the frame, unknown before the window is shown, can shift.
            const QPoint off = window->frameGeometry().center() - available.center();
            check(qAbs(off.x()) <= 16 && qAbs(off.y()) <= 16, "the window is centred");
        }
        // The user makes it smaller before closing it.
        window->resize(window->size() - QSize(100, 60));
        first_size = window->size();
    });
    check(status == 0, "closing the last window ends the loop with status 0");
    check(factory_calls == 1, "the factory runs exactly once");
    check(!QSettings(QString::fromLatin1(nelvo::ORGANIZATION_NAME), QStringLiteral("Framed"))
               .value(QStringLiteral("window/geometry"))
               .toByteArray()
               .isEmpty(),
          "the window's geometry is kept when it closes");

    const int second_status = run_once(argc, argv, factory_calls, [&](QWidget* window, QWidget*) {
        check(window->size() == first_size, "the next run restores the window's size");
    });
    check(second_status == 0, "the second run ends with status 0");
    if (failures) return EXIT_FAILURE;
    std::puts("PASS: run_standalone_app");
    return EXIT_SUCCESS;
}
