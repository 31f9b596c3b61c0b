// The entries of the same bytes collected with the object streams' members
// read on one thread and on several: what differs between the two, field by
// field, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object_entries.h"

namespace nelvo::testing {

// Compares the two collections in a fixed order and stops at the first mismatch, so the text names
// one difference and is empty when none is found. Sizes are checked before contents, which lets
// the loops walk a alone and look up its counterparts in b.
inline std::string entries_difference(const detail::ObjectEntries& a,
                                      const detail::ObjectEntries& b) {
    if (a.problem != b.problem) return "problem";
    if (a.direct.size() != b.direct.size()) return "number of direct entries";
    // Order counts here: the same two entries swapped give "direct entry 0".
    for (std::size_t i = 0; i < a.direct.size(); ++i) {
        const detail::DirectObject& x = a.direct[i];
        const detail::DirectObject& y = b.direct[i];
        if (x.number != y.number || x.offset != y.offset || x.generation != y.generation ||
            x.record != y.record) {
            return "direct entry " + std::to_string(i);
        }
    }
    // Numbers {2, 3} against {2, 4} have equal sizes but differ in the highest, and get this same
    // text.
    if (a.compressed.size() != b.compressed.size() ||
        a.compressed.highest() != b.compressed.highest()) {
        return "number of compressed entries";
    }
    std::string difference;
    // The callback cannot return from the outer function, so the first mismatch is kept in the
    // string and later visits leave it alone.
    a.compressed.for_each([&](std::uint64_t number, const detail::CompressedEntry& x) {
        const detail::CompressedEntry* y = b.compressed.find(number);
        if (difference.empty() && (y == nullptr || x.stream != y->stream || x.index != y->index ||
                                   x.record != y->record)) {
            difference = "compressed entry " + std::to_string(number);
        }
    });
    if (!difference.empty()) return difference;
    if (a.object_streams != b.object_streams) return "object streams";
    if (a.xref_streams != b.xref_streams) return "old cross-reference streams";
    if (a.streams_read.size() != b.streams_read.size()) return "number of streams read";
    // With equal sizes, finding each number of a in b also rules out extra ones in b.
    for (const auto& [number, x] : a.streams_read) {
        const auto y = b.streams_read.find(number);
        if (y == b.streams_read.end() || x.record != y->second.record ||
            x.limit != y->second.limit) {
            return "stream read " + std::to_string(number);
        }
    }
    // Only the presence of a key is compared, not its contents.
    if (a.key.has_value() != b.key.has_value()) return "key";
    if (a.beyond_bound != b.beyond_bound) return "beyond the bound";
    return {};
}

}  // namespace nelvo::testing
