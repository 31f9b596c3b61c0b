// The text of a path in what the program says to its user.
#pragma once

#include <filesystem>
#include <string>

namespace nelvo::detail {

// Text of a path for messages (UTF-8 where the name is; a name in another
// encoding keeps its bytes).
std::string path_text(const std::filesystem::path& path);

}  // namespace nelvo::detail
