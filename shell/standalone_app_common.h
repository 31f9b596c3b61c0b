// A generic desktop frame around one panel widget: the main window with its
// header row, the About box, and the start-up of the program. It knows nothing
// of what the panel does and never calls it.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <QWidget>
#include <functional>

namespace nelvo {

// The maker's web address as a bare host name and the contact telephone number
// shown in the About box. Both are placeholders that name no real party: the
// host lies under the reserved .example domain, and the number in a range kept
// free for drama.
inline constexpr char WEBSITE[] = "nelvo.example";
inline constexpr char WHATSAPP[] = "+44 20 7946 0958";

// The maker's name, under which the settings of every program on the shell
// are kept (QSettings' organization).
inline constexpr char ORGANIZATION_NAME[] = "Nelvo";

// The logo is looked for beside the program under this name.
inline constexpr char LOGO_FILE_NAME[] = "logo.png";

// The program's translations, built into it: {folder}/{name}_{language}.qm.
inline constexpr char TRANSLATIONS_FOLDER[] = ":/translations";
inline constexpr char TRANSLATIONS_NAME[] = "nelvo";

inline constexpr int DEFAULT_WINDOW_WIDTH = 700;
inline constexpr int DEFAULT_WINDOW_HEIGHT = 700;

// Sets QT_OPENGL, QT_QUICK_BACKEND and QT_ANGLE_PLATFORM to "software" in the
// process's own environment, each only when it is absent; a variable that is
// present keeps its value, an empty one included. Qt reads them when the
// application object is created, so this must run before that.
void apply_rendering_defaults();

// Installs the translators of `locale`'s languages, Qt's own and the
// program's, on the application object, which must exist. A language
// without a translation stays English.
void install_translators(const QLocale& locale);

// The path at which the logo is looked for: "logo.png" in the folder of
// program_path (the first program argument) made absolute against the working
// folder.
QString logo_path_for(const QString& program_path);

// Shows the application's version (QCoreApplication::applicationVersion)
// under its name, when one is set.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    AboutDialog(const QString& app_name, const QString& logo_path, QWidget* parent = nullptr);
};

// A top-level window whose whole content is a header row (logo, name, About)
// above the panel, which the window adopts. Its size and place are kept in
// the settings when it closes.
class StandaloneMainWindow : public QMainWindow {
    Q_OBJECT

public:
    StandaloneMainWindow(const QString& app_name, const QString& logo_path, QWidget* panel_widget);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _show_about(const QString& app_name, const QString& logo_path);
};

// Gives a window that is not shown yet the size and place it had when it
// last closed, or else width by height; either way made to fit the available
// area of its screen (never larger) and centred on it when it had to move.
void place_main_window(QWidget& window, int width, int height);

// Sets the rendering defaults, creates the application object from argc and
// argv unchanged, names it (organization, app_name and version, for the
// settings and the About box), has panel_factory build the panel (once),
// frames it in a window placed by place_main_window, shows it and runs the
// event loop. Returns the loop's return value, which the caller returns from
// main as the exit status.
int run_standalone_app(int& argc, char** argv, const QString& app_name, const QString& version,
                       const std::function<QWidget*()>& panel_factory,
                       int width = DEFAULT_WINDOW_WIDTH, int height = DEFAULT_WINDOW_HEIGHT);

}  // namespace nelvo
