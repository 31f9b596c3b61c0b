// run_standalone_app from start to end, in process under the offscreen
// platform: the rendering defaults are in place before the panel is built, the
// factory runs once with the application object in place, the window is shown
// at the size asked for with the panel inside, and closing the window ends the
// loop with status 0.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "standalone_app_common.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qunsetenv("QT_OPENGL");
    qputenv("QT_QUICK_BACKEND", "");  // present though empty: left alone
    qunsetenv("QT_ANGLE_PLATFORM");

    int factory_calls = 0;
    QWidget* built_panel = nullptr;
    auto factory = [&]() -> QWidget* {
        ++factory_calls;
        check(QApplication::instance() != nullptr, "the application object exists in the factory");
        check(qgetenv("QT_OPENGL") == "software", "QT_OPENGL is software");
        check(
            qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && qgetenv("QT_QUICK_BACKEND").isEmpty(),
            "an empty QT_QUICK_BACKEND keeps its empty value");
        check(qgetenv("QT_ANGLE_PLATFORM") == "software", "QT_ANGLE_PLATFORM is software");
        built_panel = new QWidget;

        // Runs once the event loop does: look at the shown window, then close it.
        QTimer::singleShot(0, [&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            QWidget* window = nullptr;
            for (QWidget* widget : windows)
                if (widget->isVisible()) window = widget;
            check(window != nullptr, "a window is shown");
            if (!window) {
                QCoreApplication::exit(3);
                return;
            }
            check(window->windowTitle() == QStringLiteral("Framed  (nelvo.example)"),
                  "window title");
            check(window->size() == QSize(640, 480), "window size as asked");
            check(window->windowState() == Qt::WindowNoState, "normal window state");
            check(built_panel->window() == window && built_panel->isVisible(),
                  "the panel is inside the shown window");
            window->close();
        });
        return built_panel;
    };

    const int status =
        nelvo::run_standalone_app(argc, argv, QStringLiteral("Framed"), factory, 640, 480);
    check(status == 0, "closing the last window ends the loop with status 0");
    check(factory_calls == 1, "the factory runs exactly once");
    if (failures) return EXIT_FAILURE;
    std::puts("PASS: run_standalone_app");
    return EXIT_SUCCESS;
}
