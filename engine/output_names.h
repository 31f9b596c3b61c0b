// The names of the copies one batch writes into its output folder.
#pragma once

#include <filesystem>
#include <map>
#include <set>

namespace nelvo::detail {

// Hands out one distinct copy name per file of a batch. The first file with a
// given name keeps it; a later one becomes "{stem} ({k}){extension}" with the
// smallest k from 2 up that no earlier file has taken, so a later copy never
// replaces an earlier one. Every file started reserves its name, whether or
// not a copy is written for it: a copy's name then depends only on the names
// before it in the list, not on which of them could be repaired. Names are
// compared as the platform's file system does (ignoring letter case on
// Windows).
class OutputNames {
public:
    // The name to use for an input whose base name is `name`.
    std::filesystem::path reserve(const std::filesystem::path& name);

private:
    using Key = std::filesystem::path::string_type;

    bool take(const std::filesystem::path& name);

    std::set<Key> taken_;
    // The smallest k that may still be free for one stem and extension. The
    // set of taken names only grows, so the search can go on from there and a
    // batch of n equal names costs n steps, not n * n.
    std::map<Key, unsigned long long> next_k_;
};

}  // namespace nelvo::detail
