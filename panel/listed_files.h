// Which of the files a user adds are already in the list, told by the files'
// identity rather than by the spelling of their paths.
#pragma once

#include <filesystem>
#include <vector>

namespace nelvo {

// The candidates that name neither a file of `listed` nor an earlier
// candidate, in their order. Two paths count as one file when they reach the
// same file through any spelling, link or hard link; a path to nothing that
// exists is one file only with a path of exactly the same text.
// Paths are compared as the platform has them, never through a text that
// could not hold them.
std::vector<std::filesystem::path> paths_not_listed(
    const std::vector<std::filesystem::path>& listed,
    const std::vector<std::filesystem::path>& candidates);

}  // namespace nelvo
