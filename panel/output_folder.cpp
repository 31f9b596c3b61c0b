#include "output_folder.h"

#include <QDir>

namespace nelvo {

QString output_folder_of(const QString& typed) {
    QString folder = typed.trimmed();
    // Shells expand "~", file dialogs do not, and a user who types it means
    // the home folder, never a folder named "~" in the working folder.
    if (folder == u"~" || folder.startsWith(u"~/") ||
        folder.startsWith(QString(u'~') + QDir::separator())) {
        folder = QDir::homePath() + folder.mid(1);
    }
    return folder.isEmpty() ? folder : QDir::toNativeSeparators(QDir::cleanPath(folder));
}

bool is_full_folder_path(const QString& folder) { return QDir::isAbsolutePath(folder); }

}  // namespace nelvo
