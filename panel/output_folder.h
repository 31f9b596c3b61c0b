// The output folder as the user types it in "Save to".
#pragma once

#include <QString>

namespace nelvo {

// The folder that the typed text names: white space trimmed from both ends,
// a leading "~" (alone or before a separator) taken for the home folder, and
// separators made the platform's own. Empty when the text is blank. A path
// that is not absolute is returned as it is; is_full_folder_path tells.
QString output_folder_of(const QString& typed);

// True for a path that does not depend on the working folder.
bool is_full_folder_path(const QString& folder);

}  // namespace nelvo
