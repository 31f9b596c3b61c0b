// Which of the files a user adds are already in the list, told by the files'
// identity rather than by the spelling of their paths.
#pragma once

#include <QString>
#include <QStringList>

namespace nelvo {

// The candidates that name neither a file of `listed` nor an earlier
// candidate, in their order. Two paths count as one file when they reach the
// same file through any spelling, link or hard link; a path to nothing that
// exists is one file only with a path of exactly the same text.
QStringList paths_not_listed(const QStringList& listed, const QStringList& candidates);

}  // namespace nelvo
