/*
 * Answers the drag and drop events of the watched widget in its place. The same test, local_paths,
 * runs on entering, on each move and on the drop, so that what the cursor shows agrees with what
 * the drop will do. Only a drop that is taken emits paths_dropped.
 */
#include "local_file_drop_filter.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace nelvo {

namespace {

// The local paths of a drop that is taken, in the order dropped; empty for a
// drop that is refused.
QStringList local_paths(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        // One URL that is not local refuses the whole drop: a file together with a web link gives
        // an empty list.
        if (path.isEmpty()) return {};
        paths.append(path);
    }
    return paths;
}

}  // namespace

LocalFileDropFilter::LocalFileDropFilter(QObject* parent) : QObject(parent) {}

bool LocalFileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (local_paths(drag->mimeData()).isEmpty()) {
                drag->ignore();
            } else {
                drag->acceptProposedAction();
            }
            // Consumed when refused too, or the widget's own handling could still accept the drag.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = local_paths(drop->mimeData());
            if (paths.isEmpty()) {
                drop->ignore();
            } else {
                drop->acceptProposedAction();
                emit paths_dropped(paths);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace nelvo
