// What a user can do with the repaired copy of a list's current entry: open
// it in the desktop's PDF viewer, show the folder it is in, copy its path.
// Offered in the list's context menu; a double-click or Return on an entry
// opens its copy.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>

class QAction;
class QListWidget;
class QListWidgetItem;

namespace nelvo {

class EntryActions : public QObject {
    Q_OBJECT

public:
    // The copy of an entry, none when no copy was written for it.
    using CopyOf = std::function<std::optional<std::filesystem::path>(const QListWidgetItem*)>;
    // Hands a URL to the program that opens it; false when there is none.
    using Opener = std::function<bool(const QUrl&)>;

    // Belongs to `list`, and puts its actions into the list's context menu.
    EntryActions(QListWidget* list, CopyOf copy_of);

    // In place of the desktop (QDesktopServices::openUrl).
    void set_opener(Opener opener);

signals:
    // A line for the log: no program could open what was asked for.
    void not_opened(const QString& line);

private slots:
    void _open_copy();
    void _show_in_folder();
    void _copy_path();
    void _update_actions();

private:
    std::optional<std::filesystem::path> _current_copy() const;

    QListWidget* list;
    CopyOf copy_of;
    Opener opener;
    QAction* open_action;
    QAction* folder_action;
    QAction* path_action;
};

}  // namespace nelvo
