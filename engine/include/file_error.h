#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace nelvo {

// A failure of the file system: an input that cannot be read, an output
// folder that cannot be created, a copy that cannot be written. Its text names
// the path and the reason.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, const std::filesystem::path& path)
        : std::runtime_error(what), path_(path) {}

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace nelvo
