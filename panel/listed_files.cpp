#include "listed_files.h"

#include <QHash>
#include <QSet>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "file_layer.h"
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
    // True when `text` names a file seen before; otherwise it is seen now.
    bool seen_before(const QString& text) {
        if (texts_.contains(text)) return true;
        texts_.insert(text);
        std::error_code ec;
        const fs::path path = fs::canonical(to_path(text), ec);
        if (ec) return false;  // nothing there: only its exact text names it
        QString canonical;
        try {
            canonical = to_qstring(path);
        } catch (const std::exception&) {
            // A link to a name that is no text: the text given stands for it.
            return false;
        }
        if (canonical_.contains(canonical)) return true;
        canonical_.insert(canonical);

        const QString folded = canonical.toCaseFolded();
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
    QSet<QString> texts_;
    QSet<QString> canonical_;
    QHash<QString, fs::path> folded_;
    // Files with more than one hard link, by size: one file has one size.
    std::map<std::uintmax_t, std::vector<fs::path>> linked_;
};

}  // namespace

QStringList paths_not_listed(const QStringList& listed, const QStringList& candidates) {
    SeenFiles seen;
    for (const QString& text : listed) seen.seen_before(text);
    QStringList fresh;
    for (const QString& text : candidates) {
        if (!seen.seen_before(text)) fresh.append(text);
    }
    return fresh;
}

}  // namespace nelvo
