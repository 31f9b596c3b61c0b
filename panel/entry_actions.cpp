/*
 * Acts on the repaired copy of the list's current entry. Each slot asks copy_of for the path when
 * it runs, so no path is kept here that could go out of date, and hands it to opener as a file URL
 * or to the clipboard as text. When opener returns false, a not_opened line is emitted. Changes in
 * the list run _update_actions, which switches the three actions on or off together.
 */
#include "entry_actions.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>

#include "pdf_repair_worker.h"

namespace nelvo {

// The list is the parent of this object and of the actions, so they are deleted with it.
EntryActions::EntryActions(QListWidget* list, CopyOf copy_of)
    : QObject(list),
      list(list),
      copy_of(std::move(copy_of)),
      opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    open_action = new QAction(tr("Open copy"), list);
    connect(open_action, &QAction::triggered, this, &EntryActions::_open_copy);
    folder_action = new QAction(tr("Show in folder"), list);
    connect(folder_action, &QAction::triggered, this, &EntryActions::_show_in_folder);
    path_action = new QAction(tr("Copy path"), list);
    connect(path_action, &QAction::triggered, this, &EntryActions::_copy_path);
    list->addActions({open_action, folder_action, path_action});
    list->setContextMenuPolicy(Qt::ActionsContextMenu);

    // A double-click, or Return on the current entry.
    connect(list, &QListWidget::itemActivated, this, &EntryActions::_open_copy);
    // Right-clicking an entry makes it the current one before the menu
    // opens; a batch gives entries their copies.
    connect(list, &QListWidget::currentItemChanged, this, &EntryActions::_update_actions);
    connect(list->model(), &QAbstractItemModel::dataChanged, this, &EntryActions::_update_actions);
    connect(list->model(), &QAbstractItemModel::rowsRemoved, this, &EntryActions::_update_actions);
    // Sets the starting state, before any signal has come: without a current entry the actions are
    // disabled.
    _update_actions();
}

void EntryActions::set_opener(Opener new_opener) { opener = std::move(new_opener); }

void EntryActions::_open_copy() {
    const std::optional<std::filesystem::path> copy = _current_copy();
    // A double-click or Return gets here even while the actions are disabled, so the copy is
    // checked again.
    if (!copy) return;
    const QString path = QDir::toNativeSeparators(to_qstring(*copy));
    if (!opener(QUrl::fromLocalFile(to_qstring(*copy)))) {
        emit not_opened(tr("No program to open \"%1\" was found.").arg(path));
    }
}

// No way of selecting the file in a file manager works everywhere: the
// folder is opened.
void EntryActions::_show_in_folder() {
    const std::optional<std::filesystem::path> copy = _current_copy();
    if (!copy) return;
    const QString folder = to_qstring(copy->parent_path());
    if (!opener(QUrl::fromLocalFile(folder))) {
        emit not_opened(tr("No program to show the folder \"%1\" was found.")
                            .arg(QDir::toNativeSeparators(folder)));
    }
}

void EntryActions::_copy_path() {
    const std::optional<std::filesystem::path> copy = _current_copy();
    if (!copy) return;
    // Separators are the platform's own, as in the messages; the URLs are made from the path
    // without that conversion.
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(to_qstring(*copy)));
}

void EntryActions::_update_actions() {
    const bool has_copy = _current_copy().has_value();
    for (QAction* action : {open_action, folder_action, path_action}) action->setEnabled(has_copy);
}

std::optional<std::filesystem::path> EntryActions::_current_copy() const {
    const QListWidgetItem* item = list->currentItem();
    if (item == nullptr) return std::nullopt;
    return copy_of(item);
}

}  // namespace nelvo
