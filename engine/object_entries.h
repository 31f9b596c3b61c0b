// The entries of a file with object streams: for each object number, the one
// definition that the copy points to, direct (a header in the file) or
// compressed (an object packed in an object stream), and the document root
// among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "object_index.h"
#include "xref_table.h"

namespace nelvo::detail {

struct CompressedEntry {
    std::uint64_t stream = 0;  // the object stream's number
    std::uint64_t index = 0;   // the object's place in that stream
    // Where the stream stands among the streams in file order, for the
    // catalog fallback's order.
    std::size_t stream_rank = 0;
    // The first 2000 bytes of the object's own bytes hold a catalog marker.
    bool holds_catalog = false;
};

// Why the entries of a file cannot be used.
enum class EntriesProblem {
    none,
    unreadable_stream,  // some object stream cannot be read
    number_bound,       // a packed object's number is above MAX_OBJECT_NUMBER
};

struct ObjectEntries {
    EntriesProblem problem = EntriesProblem::none;
    // Every directly indexed object that keeps its entry, in index order: not
    // an old cross-reference stream, not replaced by a compressed definition.
    std::vector<IndexedObject> direct;
    std::unordered_map<std::uint64_t, CompressedEntry> compressed;
    // The numbers of the object streams, all of them direct entries.
    std::unordered_set<std::uint64_t> object_streams;
    // The numbers of the old cross-reference streams, which get no entry.
    std::vector<std::uint64_t> xref_streams;

    // Distinct numbers over all entries. Reading stops at the first number
    // above the bound, so the count is then that of the entries up to it.
    std::uint64_t count() const { return direct.size() + compressed.size(); }
    // The highest number of an entry or an old cross-reference stream.
    std::uint64_t highest() const;
};

// Indexed objects that are object streams, in order of offset.
std::vector<IndexedObject> find_object_streams(std::string_view data, const ObjectIndex& index);

// Reads every object stream and decides which definition of each number
// wins. `index` holds no number above MAX_OBJECT_NUMBER.
ObjectEntries collect_entries(std::string_view data, const ObjectIndex& index);

// The earliest root reference when its number has an entry; else the first
// direct entry (object streams aside) whose window holds a catalog marker;
// else the first compressed one, in order of stream and index, that does.
// A compressed root has the generation 0.
std::optional<ObjectRef> find_root_entry(std::string_view data, const ObjectIndex& index,
                                         const ObjectEntries& entries);

}  // namespace nelvo::detail
