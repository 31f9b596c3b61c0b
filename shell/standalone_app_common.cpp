#include "standalone_app_common.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QVBoxLayout>

namespace nelvo {

namespace {

constexpr int HEADER_LOGO_HEIGHT = 40;
constexpr int ABOUT_LOGO_WIDTH = 160;

// Asked afresh at every use, so that a logo added or removed while the program
// runs shows in the next About box. Any entry counts, even one that is no
// readable image: the labels then simply show no picture.
bool logo_exists(const QString& logo_path) { return QFileInfo::exists(logo_path); }

// A path that is no readable image gives an empty picture, quietly (Qt warns
// when asked to scale one).
QPixmap logo_of_height(const QString& logo_path, int height) {
    const QPixmap logo(logo_path);
    return logo.isNull() ? logo : logo.scaledToHeight(height, Qt::SmoothTransformation);
}

QPixmap logo_of_width(const QString& logo_path, int width) {
    const QPixmap logo(logo_path);
    return logo.isNull() ? logo : logo.scaledToWidth(width, Qt::SmoothTransformation);
}

QString bold(const QString& text) { return QStringLiteral("<b>%1</b>").arg(text); }

const char* const GEOMETRY_KEY = "window/geometry";

// The window's frame is known only once the window system has drawn it.
// Before that, the title bar's height as the style gives it stands in for
// the top, and a few pixels for the other sides: window managers' borders
// are thinner than that.
QMargins frame_margins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    if (frame != inner) {
        return {inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom()};
    }
    constexpr int BORDER = 8;
    QStyleOptionTitleBar option;
    option.initFrom(&window);
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window);
    return {BORDER, title, BORDER, BORDER};
}

}  // namespace

void apply_rendering_defaults() {
    // Qt's own switches for its rendering back ends; software rendering works
    // on every machine, including virtual ones without a graphics driver.
    for (const char* name : {"QT_OPENGL", "QT_QUICK_BACKEND", "QT_ANGLE_PLATFORM"}) {
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, "software");
    }
}

QString logo_path_for(const QString& program_path) {
    const QString base_dir = QFileInfo(program_path).absolutePath();
    return QDir(base_dir).filePath(QString::fromLatin1(LOGO_FILE_NAME));
}

AboutDialog::AboutDialog(const QString& app_name, const QString& logo_path, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(app_name));

    auto* layout = new QVBoxLayout(this);

    if (logo_exists(logo_path)) {
        auto* logo_label = new QLabel;
        logo_label->setPixmap(logo_of_width(logo_path, ABOUT_LOGO_WIDTH));
        logo_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(logo_label);
    }

    auto* title = new QLabel(bold(app_name));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty()) {
        auto* version_label = new QLabel(QStringLiteral("Version %1").arg(version));
        version_label->setTextFormat(Qt::PlainText);
        version_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(version_label);
    }

    const QString website = QString::fromLatin1(WEBSITE);
    auto* info = new QLabel(QStringLiteral("Website: <a href='https://%1'>%1</a><br>WhatsApp: %2")
                                .arg(website, QString::fromLatin1(WHATSAPP)));
    info->setAlignment(Qt::AlignCenter);
    info->setOpenExternalLinks(true);
    layout->addWidget(info);

#ifdef Q_OS_WIN
    // Only the Windows build has a requirement worth stating.
    auto* requirements =
        new QLabel(QStringLiteral("Requires Windows 10 / Windows Server 2019 or later (64-bit)."));
    requirements->setTextFormat(Qt::PlainText);
    requirements->setAlignment(Qt::AlignCenter);
    requirements->setStyleSheet(QStringLiteral("color: #888888;"));
    layout->addWidget(requirements);
#endif

    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
}

StandaloneMainWindow::StandaloneMainWindow(const QString& app_name, const QString& logo_path,
                                           QWidget* panel_widget)
    : QMainWindow(nullptr) {
    setWindowTitle(QStringLiteral("%1  (%2)").arg(app_name, QString::fromLatin1(WEBSITE)));
    if (logo_exists(logo_path)) setWindowIcon(QIcon(logo_path));

    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    auto* header = new QHBoxLayout;

    if (logo_exists(logo_path)) {
        auto* logo_label = new QLabel;
        logo_label->setPixmap(logo_of_height(logo_path, HEADER_LOGO_HEIGHT));
        header->addWidget(logo_label);
    }
    header->addWidget(new QLabel(bold(app_name)));
    header->addStretch();

    auto* about_btn = new QPushButton(QStringLiteral("About"));
    // The name and the logo path travel with the connection: the window keeps
    // no data of its own.
    connect(about_btn, &QPushButton::clicked, this,
            [this, app_name, logo_path] { _show_about(app_name, logo_path); });
    header->addWidget(about_btn);

    central_layout->addLayout(header);
    central_layout->addWidget(panel_widget);
    setCentralWidget(central);
}

void StandaloneMainWindow::closeEvent(QCloseEvent* event) {
    QSettings().setValue(GEOMETRY_KEY, saveGeometry());
    QMainWindow::closeEvent(event);
}

void StandaloneMainWindow::_show_about(const QString& app_name, const QString& logo_path) {
    // A new box on every press, built with the logo test and texts made anew;
    // exec blocks input to the other windows until it closes.
    AboutDialog about(app_name, logo_path, this);
    about.exec();
}

void place_main_window(QWidget& window, int width, int height) {
    const QByteArray saved = QSettings().value(GEOMETRY_KEY).toByteArray();
    const bool restored = !saved.isEmpty() && window.restoreGeometry(saved);
    if (!restored) window.resize(width, height);

    QScreen* screen = window.screen();
    if (screen == nullptr) return;
    // The whole window, its frame included, stays inside the area that the
    // screen leaves free of panels and docks. Below its minimum size the
    // window would cut off its own widgets, so that is as small as it gets.
    const QRect available = screen->availableGeometry();
    const QMargins margins = frame_margins(window);
    const QSize room = available.marginsRemoved(margins).size();
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSizeHint());
    const QRect placed(window.pos(), size.grownBy(margins));
    window.resize(size);
    if (restored && available.contains(placed)) return;
    QRect frame(QPoint(), size.grownBy(margins));
    frame.moveCenter(available.center());
    window.move(frame.topLeft());
}

int run_standalone_app(int& argc, char** argv, const QString& app_name, const QString& version,
                       const std::function<QWidget*()>& panel_factory, int width, int height) {
    // Before anything of Qt exists: the application object reads them.
    apply_rendering_defaults();

    // Where QSettings keeps what the program remembers between runs.
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    QCoreApplication::setApplicationName(app_name);
    QCoreApplication::setApplicationVersion(version);
    QApplication app(argc, argv);
    // Qt's own decoding of the first argument (the wide command line on
    // Windows), never a guess at the local 8-bit encoding.
    const QString logo_path = logo_path_for(QCoreApplication::arguments().value(0));

    QWidget* panel = panel_factory();
    StandaloneMainWindow window(app_name, logo_path, panel);
    place_main_window(window, width, height);
    window.show();
    return app.exec();
}

}  // namespace nelvo
