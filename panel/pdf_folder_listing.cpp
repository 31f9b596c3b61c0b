#include "pdf_folder_listing.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_error.h"
#include "pdf_repair_worker.h"

namespace nelvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const QString& folder, const std::string& reason) {
    throw FileError("Cannot list the folder \"" + folder.toStdString() + "\": " + reason,
                    to_path(folder));
}

// Only ASCII letters can lower-case to "p", "d" and "f", so the test can look
// at the last four UTF-8 bytes alone.
bool has_pdf_ending(const std::u8string& name) {
    if (name.size() < 4) return false;
    const std::u8string_view ending = std::u8string_view(name).substr(name.size() - 4);
    const auto lower = [](char8_t c) {
        return (c >= u8'A' && c <= u8'Z') ? static_cast<char8_t>(c - u8'A' + u8'a') : c;
    };
    return ending[0] == u8'.' && lower(ending[1]) == u8'p' && lower(ending[2]) == u8'd' &&
           lower(ending[3]) == u8'f';
}

}  // namespace

QStringList list_pdf_entries(const QString& folder) {
    // UTF-8 bytes compare as unsigned values, which orders them by code point.
    std::vector<std::pair<std::u8string, QString>> entries;
    try {
        std::error_code ec;
        fs::directory_iterator it(to_path(folder), ec);
        if (ec) fail(folder, ec.message());
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            std::u8string name = it->path().filename().u8string();
            if (has_pdf_ending(name)) entries.emplace_back(std::move(name), to_qstring(it->path()));
        }
        if (ec) fail(folder, ec.message());
    } catch (const fs::filesystem_error& error) {
        // A name that the platform cannot turn into text.
        fail(folder, error.code().message());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList paths;
    paths.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& entry : entries) paths.append(entry.second);
    return paths;
}

}  // namespace nelvo
