// The ".pdf" entries of one folder, as "Add folder..." and a dropped folder
// add them to the list.
#pragma once

#include <QString>
#include <filesystem>
#include <vector>

namespace nelvo {

// The paths of the entries of `folder` whose names end in ".pdf" in any
// letter case, sorted by Unicode code points (upper-case ASCII before
// lower-case), each joined to `folder` by the platform's rules. Every kind of
// entry counts, hidden ones and folders included; subfolders are not entered.
// The paths are the platform's own: a name that is no valid text in the
// platform's encoding is listed like any other. Throws FileError naming the
// folder and the reason when it cannot be listed.
std::vector<std::filesystem::path> list_pdf_entries(const std::filesystem::path& folder);

}  // namespace nelvo
