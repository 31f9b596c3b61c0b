#include "pdf_folder_listing.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "file_error.h"
#include "path_text.h"

namespace nelvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& folder, const std::string& reason) {
    throw FileError("Cannot list the folder \"" + detail::path_text(folder) + "\": " + reason,
                    folder);
}

// Only ASCII letters can lower-case to "p", "d" and "f", so the test can look
// at the name's last four units alone, in whatever encoding it is.
bool has_pdf_ending(const fs::path::string_type& name) {
    if (name.size() < 4) return false;
    const auto lower = [](fs::path::value_type c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<fs::path::value_type>(c - 'A' + 'a') : c;
    };
    const fs::path::value_type* ending = name.data() + name.size() - 4;
    return ending[0] == '.' && lower(ending[1]) == 'p' && lower(ending[2]) == 'd' &&
           lower(ending[3]) == 'f';
}

// Orders names by Unicode code points. UTF-8 bytes compare as unsigned
// values in that order; on Linux the name's own bytes are compared, which is
// the same for every valid name and still a fixed order for the others.
std::string sort_key(const fs::path& name) {
#ifdef _WIN32
    try {
        const std::u8string text = name.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::string();  // an unpaired surrogate: first, in listing order
    }
#else
    return name.native();
#endif
}

}  // namespace

std::vector<fs::path> list_pdf_entries(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) fail(folder, ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (has_pdf_ending(name.native())) entries.emplace_back(sort_key(name), it->path());
    }
    if (ec) fail(folder, ec.message());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (auto& entry : entries) paths.push_back(std::move(entry.second));
    return paths;
}

}  // namespace nelvo
