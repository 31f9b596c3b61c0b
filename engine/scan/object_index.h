// The object index: for each object number, the one direct definition that
// the copy points to, chosen from the objects the scan read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "object_scan.h"
#include "zeroed_array.h"

namespace nelvo::detail {

// An indirect reference, "N G R", as the copy writes one.
struct ObjectRef {
    std::uint64_t number = 0;
    std::uint32_t generation = 0;
};

// A number's winning definition, as the index keeps it for each number: a
// million objects take 8 MB. Where its header is, and its generation, are
// its record's.
struct IndexedObject {
    std::uint32_t number = 0;  // at most MAX_OBJECT_NUMBER
    std::uint32_t record = 0;  // into ObjectScan::objects
};
static_assert(MAX_OBJECT_NUMBER <= 0xFFFF'FFFF);

// A direct definition with its header's place, as the object streams' step
// and a cross-reference stream list them.
struct DirectObject {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;      // first digit of its header
    std::uint32_t generation = 0;  // from that header
    std::uint32_t record = 0;      // into ObjectScan::objects
};

inline DirectObject direct_object(const IndexedObject& object, const ScannedObject& record) {
    return DirectObject{object.number, record.offset, record.generation, object.record};
}

// Every object number, in the order of its first definition, with its
// winning definition: the last complete one, or the last one when none is
// complete (an update cut off in the middle leaves the earlier revision's
// object whole, and readers then fall back on it too).
class ObjectIndex {
public:
    // `object.number` is at most MAX_OBJECT_NUMBER.
    void add(const ScannedObject& object, std::uint32_t record, bool complete);
    // Room for `objects` entries numbered up to `highest`.
    void reserve(std::size_t objects, std::uint64_t highest);

    const std::vector<IndexedObject>& objects() const { return objects_; }
    const IndexedObject* find(std::uint64_t number) const;
    bool empty() const { return objects_.empty(); }
    std::size_t count() const { return objects_.size(); }
    // The highest number (meaningful when not empty).
    std::uint64_t highest() const { return highest_; }
    // Lets go of what find() looks numbers up in, and of whether each entry
    // is complete: what is left serves objects(), count() and highest().
    void keep_entries_only() {
        pages_ = std::vector<ZeroedArray<std::uint32_t>>();
        complete_ = {};
    }

private:
    std::vector<IndexedObject> objects_;
    std::vector<bool> complete_;
    // Where each number's entry is in `objects_`, plus 1 (0: none), by
    // number, in pages of PAGE numbers that exist only where some number is
    // used: 4 bytes a number of a page in use, where a hash map would take
    // over 40 bytes an object, and the memory of a page's numbers that are
    // not used stays untouched (ZeroedArray): a single stray number at the
    // PDF limit costs a few KiB. A page of 1 MiB is mapped on its own, and
    // goes back to the system when let go (keep_entries_only); smaller ones
    // would stay in the heap.
    static constexpr std::size_t PAGE = 256 * 1024;
    std::vector<ZeroedArray<std::uint32_t>> pages_;
    std::uint64_t highest_ = 0;
};

struct IndexedScan {
    ObjectIndex index;
    // Distinct numbers above MAX_OBJECT_NUMBER, left out of the index.
    std::uint64_t beyond_bound = 0;
};

// The index of the scan's direct objects.
IndexedScan index_objects(const ObjectScan& scan);

}  // namespace nelvo::detail
