// The names of the copies one batch writes into its output folder.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "atomic_write.h"
#include "pdf_repair.h"

namespace nelvo::detail {

// Hands out one distinct copy name per file of a batch. The first file with a
// given name keeps it; a later one becomes "{stem} ({k}){extension}" with the
// smallest k from 2 up that no earlier file has taken, so a later copy never
// replaces an earlier one. Every file started reserves its name, whether or
// not a copy is written for it: a copy's name then depends only on the names
// before it in the list, not on which of them could be repaired. Names are
// compared as the platform's file system does (ignoring letter case on
// Windows). A name that `usable` refuses counts as taken too.
class OutputNames {
public:
    using Usable = std::function<bool(const std::filesystem::path& name)>;
    explicit OutputNames(Usable usable = {}) : usable_(std::move(usable)) {}

    // The name to use for an input whose base name is `name`.
    std::filesystem::path reserve(const std::filesystem::path& name);

private:
    using Key = std::filesystem::path::string_type;

    bool take(const std::filesystem::path& name);

    Usable usable_;
    std::set<Key> taken_;
    // The smallest k that may still be free for one stem and extension. The
    // set of taken names only grows, so the search can go on from there and a
    // batch of n equal names costs n steps, not n * n.
    std::map<Key, unsigned long long> next_k_;
};

}  // namespace nelvo::detail

namespace nelvo::detail {

// Where one file's copy goes, and whether it may replace a file there.
struct PlannedCopy {
    std::filesystem::path path;
    // `replace` only when a file of the user's stood at `path` as the batch
    // was planned and the user let it be replaced; a file that appears there
    // later is never replaced.
    ExistingFile existing = ExistingFile::keep;
};

// The copies of a whole batch, planned before its first file is started: no
// copy goes onto any input of the batch (compared by file identity, so any
// spelling or link to it counts), nor onto an earlier copy, nor onto
// anything in the output folder that is not a regular file; such a name is
// taken, and the copy gets the next free "{stem} ({k}){extension}". A
// regular file already there is replaced or kept as `existing` says.
// `found`, when given, receives what stands at the chosen names.
std::vector<PlannedCopy> plan_copies(const std::vector<std::filesystem::path>& input_paths,
                                     const std::filesystem::path& output_dir,
                                     ExistingFiles existing, ExistingCopies* found = nullptr);

class PasswordSession;

// repair_pdf into a planned copy (pdf_repair.cpp); `passwords` may be null.
// `file_progress` is told of the bytes read, as BatchOptions says.
RepairResult repair_into(const std::filesystem::path& input_path, const PlannedCopy& copy,
                         const LogSink& log, PasswordSession* passwords,
                         const FileProgressCallback& file_progress = {});

}  // namespace nelvo::detail
