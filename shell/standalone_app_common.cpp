#include "standalone_app_common.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>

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

// The width that a title bar needs for the window's title and its buttons
// (close, and room for two more that some window managers add), as the
// style measures them.
int title_bar_width(const QWidget& window) {
    QStyleOptionTitleBar option;
    option.initFrom(&window);
    const QFont font = QApplication::font("QMdiSubWindowTitleBar");
    const int text = QFontMetrics(font).horizontalAdvance(window.windowTitle());
    const int button = window.style()->pixelMetric(QStyle::PM_TitleBarButtonSize, &option, &window);
    const int height = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window);
    // Three buttons and a margin of a title bar's height on each side.
    return text + 3 * std::max(button, height) + 2 * height;
}

const char* const GEOMETRY_KEY = "window/geometry";

// Gives its content the whole room it has, and scrolls it only where the
// room is less than the content's minimum size. (QScrollArea's own
// widgetResizable would scroll below the content's preferred height as soon
// as the content holds wrapped text.)
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget* content) {
        setFrameShape(QFrame::NoFrame);
        setWidget(content);
        content->installEventFilter(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fit() { widget()->resize(viewport()->size().expandedTo(widget()->minimumSizeHint())); }
};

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

void install_translators(const QLocale& locale) {
    // Qt's own texts (the buttons of message boxes, the file dialogs), when
    // the system has them, and the program's, built into it.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    auto* own = new QTranslator(QCoreApplication::instance());
    if (own->load(locale, QString::fromLatin1(TRANSLATIONS_NAME), QStringLiteral("_"),
                  QString::fromLatin1(TRANSLATIONS_FOLDER))) {
        QCoreApplication::installTranslator(own);
    } else {
        delete own;
    }
}

QString logo_path_for(const QString& program_path) {
    const QString base_dir = QFileInfo(program_path).absolutePath();
    return QDir(base_dir).filePath(QString::fromLatin1(LOGO_FILE_NAME));
}

AboutDialog::AboutDialog(const QString& app_name, const QString& logo_path, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("About %1").arg(app_name));

    auto* layout = new QVBoxLayout(this);

    if (logo_exists(logo_path)) {
        auto* logo_label = new QLabel;
        logo_label->setPixmap(logo_of_width(logo_path, ABOUT_LOGO_WIDTH));
        logo_label->setAlignment(Qt::AlignCenter);
        logo_label->setAccessibleName(tr("%1 logo").arg(app_name));
        layout->addWidget(logo_label);
    }

    auto* title = new QLabel(bold(app_name));
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(app_name);
    layout->addWidget(title);

    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty()) {
        auto* version_label = new QLabel(tr("Version %1").arg(version));
        version_label->setAccessibleName(version_label->text());
        version_label->setTextFormat(Qt::PlainText);
        version_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(version_label);
    }

    const QString website = QString::fromLatin1(WEBSITE);
    auto* info = new QLabel(tr("Website: <a href='https://%1'>%1</a><br>WhatsApp: %2")
                                .arg(website, QString::fromLatin1(WHATSAPP)));
    info->setAccessibleName(tr("Contact"));
    info->setAlignment(Qt::AlignCenter);
    info->setOpenExternalLinks(true);
    layout->addWidget(info);

#ifdef Q_OS_WIN
    // Only the Windows build has a requirement worth stating.
    auto* requirements =
        new QLabel(tr("Requires Windows 10 / Windows Server 2019 or later (64-bit)."));
    requirements->setAccessibleName(requirements->text());
    requirements->setTextFormat(Qt::PlainText);
    requirements->setAlignment(Qt::AlignCenter);
    requirements->setStyleSheet(QStringLiteral("color: #888888;"));
    layout->addWidget(requirements);
#endif

    auto* ok = new QPushButton(tr("OK"));
    ok->setAccessibleName(ok->text());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);

    // Wide enough for its window title too, which the title bar would cut
    // short otherwise: a translated title is often longer than the contents.
    setMinimumWidth(std::max(layout->sizeHint().width(), title_bar_width(*this)));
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
        logo_label->setAccessibleName(tr("%1 logo").arg(app_name));
        header->addWidget(logo_label);
    }
    auto* name_label = new QLabel(bold(app_name));
    name_label->setAccessibleName(app_name);
    header->addWidget(name_label);
    header->addStretch();

    auto* about_btn = new QPushButton(tr("About"));
    about_btn->setAccessibleName(tr("About %1").arg(app_name));
    about_btn->setToolTip(tr("About %1 (F1)").arg(app_name));
    // The name and the logo path travel with the connection: the window keeps
    // no data of its own.
    connect(about_btn, &QPushButton::clicked, this,
            [this, app_name, logo_path] { _show_about(app_name, logo_path); });
    header->addWidget(about_btn);

    // The window's own keys: F1 for the About box, Ctrl+Q to close the
    // window (which ends the program, as the close button does).
    auto* about_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about_key, &QShortcut::activated, this,
            [this, app_name, logo_path] { _show_about(app_name, logo_path); });
    auto* quit_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit_key, &QShortcut::activated, this, &QWidget::close);

    central_layout->addLayout(header);
    central_layout->addWidget(panel_widget);
    // A screen too small for the panel, as at a large scale on a small
    // screen, scrolls it rather than pushing the window past its edges.
    auto* scroll = new FittingScrollArea(central);
    scroll->setAccessibleName(app_name);
    setCentralWidget(scroll);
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
    // screen leaves free of panels and docks.
    const QRect available = screen->availableGeometry();
    const QMargins margins = frame_margins(window);
    const QSize room = available.marginsRemoved(margins).size();
    // The central widget scrolls, so the window fits any screen.
    const QSize size = window.size().boundedTo(room);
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
    // The system's language, before anything shows a text.
    install_translators(QLocale::system());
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
