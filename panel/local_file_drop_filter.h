// Lets a widget take files and folders dropped from the desktop, and refuses
// every other drop.
#pragma once

#include <QObject>
#include <QStringList>

class QEvent;

namespace nelvo {

// Installed as an event filter on the widget that takes the drops (for an
// item view, its viewport, which must accept drops). A drop is taken only
// when every URL it carries names a local file or folder.
class LocalFileDropFilter : public QObject {
    Q_OBJECT

public:
    explicit LocalFileDropFilter(QObject* parent);

signals:
    void paths_dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace nelvo
