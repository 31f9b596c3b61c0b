// A fresh folder for one test, removed afterwards.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace nelvo::testing {

// Owns a uniquely named folder under the system's temporary path from construction to destruction,
// while the free functions below write, read and list files in it as whole byte strings.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("nelvo-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other still uses it;
    // this also rules out moves.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view data) {
    // Binary mode stops Windows from turning LF into CRLF, which would shift byte offsets.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a folder's entries, sorted; none for a missing folder.
inline std::vector<std::string> entry_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace nelvo::testing
