#include "listed_files.h"

#include <QSet>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <vector>

#include "file_layer.h"
#include "pdf_repair_worker.h"

namespace nelvo {

namespace fs = std::filesystem;

namespace {

// One file has one size and one modification time, so only paths that agree
// in both need the identity test: a folder of thousands of files is then
// checked in one pass over the list instead of one pass per file.
using Bucket = std::tuple<std::uintmax_t, fs::file_time_type::rep>;

std::optional<Bucket> bucket_of(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return Bucket{size, time.time_since_epoch().count()};
}

class SeenFiles {
public:
    // True when `text` names a file seen before; otherwise it is seen now.
    bool seen_before(const QString& text) {
        if (texts_.contains(text)) return true;
        texts_.insert(text);
        const fs::path path = to_path(text);
        const std::optional<Bucket> bucket = bucket_of(path);
        if (!bucket) return false;
        std::vector<fs::path>& same_bucket = buckets_[*bucket];
        for (const fs::path& other : same_bucket) {
            if (detail::names_same_file(path, other)) return true;
        }
        same_bucket.push_back(path);
        return false;
    }

private:
    QSet<QString> texts_;
    std::map<Bucket, std::vector<fs::path>> buckets_;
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
