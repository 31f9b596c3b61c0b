#include "listed_files.h"

#include <QHash>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "file_identity.h"
#include "pdf_repair_worker.h"

namespace nelvo {

namespace fs = std::filesystem;

namespace {

// Telling each new file from every listed one by the file system's identity
// test would cost a pass over the list per file, which a folder of thousands
// of files turns into millions of calls on the GUI thread. The canonical path
// (links and "." and ".." resolved) settles almost every case at the cost of
// a few calls per file; the identity test is kept for what it cannot see: a
// file with several hard links, and names that differ only in letter case on
// file systems that ignore it.
class SeenFiles {
public:
    // True when `given` names a file seen before; otherwise it is seen now.
    bool seen_before(const fs::path& given) {
        if (!texts_.insert(given.native()).second) return true;
        std::error_code ec;
        const fs::path path = fs::canonical(given, ec);
        if (ec) return false;  // nothing there: only its exact spelling names it
        if (!canonical_.insert(path.native()).second) return true;

        // Only a first sieve: the identity test decides.
        const QString folded = to_qstring(path).toCaseFolded();
        if (const auto other = folded_.constFind(folded); other != folded_.cend()) {
            if (detail::names_same_file(path, *other)) return true;
        } else {
            folded_.insert(folded, path);
        }

        if (fs::hard_link_count(path, ec) > 1 && !ec) {
            const std::uintmax_t size = fs::file_size(path, ec);
            std::vector<fs::path>& same_size = linked_[ec ? 0 : size];
            for (const fs::path& other : same_size) {
                if (detail::names_same_file(path, other)) return true;
            }
            same_size.push_back(path);
        }
        return false;
    }

private:
    std::set<fs::path::string_type> texts_;
    std::set<fs::path::string_type> canonical_;
    QHash<QString, fs::path> folded_;
    // Files with more than one hard link, by size: one file has one size.
    std::map<std::uintmax_t, std::vector<fs::path>> linked_;
};

}  // namespace

std::vector<fs::path> paths_not_listed(const std::vector<fs::path>& listed,
                                       const std::vector<fs::path>& candidates) {
    SeenFiles seen;
    for (const fs::path& path : listed) seen.seen_before(path);
    std::vector<fs::path> fresh;
    for (const fs::path& path : candidates) {
        if (!seen.seen_before(path)) fresh.push_back(path);
    }
    return fresh;
}

}  // namespace nelvo
