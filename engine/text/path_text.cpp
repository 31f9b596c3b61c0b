#include "path_text.h"

namespace nelvo::detail {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    // The name's own bytes: a conversion would throw on a name that is not
    // valid UTF-8, as names from other systems often are.
    return path.native();
#endif
}

}  // namespace nelvo::detail
