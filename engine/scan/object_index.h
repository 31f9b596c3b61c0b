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

// A direct definition with its header's place, as the object streams' step
// and a cross-reference stream list them.
struct DirectObject {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;      // first digit of its header
    std::uint32_t generation = 0;  // from that header
    std::uint32_t record = 0;      // into ObjectScan::objects
};

// `record` is the place of `object` in ObjectScan::objects.
inline DirectObject direct_object(std::uint32_t record, const ScannedObject& object) {
    return DirectObject{object.number, object.offset(), object.generation, record};
}

// Every object number, in the order of its first definition, with its
// winning definition: the last complete one, or the last one when none is
// complete (an update cut off in the middle leaves the earlier revision's
// object whole, and readers then fall back on it too). Each number is kept
// as the place of that definition's record, whose number it is: 4 bytes an
// object.
class ObjectIndex {
public:
    // `object.number` is at most MAX_OBJECT_NUMBER.
    void add(const ScannedObject& object, std::uint32_t record, bool complete);
    // Room for `objects` entries numbered up to `highest`.
    void reserve(std::size_t objects, std::uint64_t highest);

    // The winning records (places in ObjectScan::objects), in the order of
    // their numbers' first definitions.
    const std::vector<std::uint32_t>& records() const { return records_; }
    // Among records(), the one of `number`; null when it has none.
    const std::uint32_t* find(std::uint64_t number) const;
    bool empty() const { return records_.empty(); }
    std::size_t count() const { return records_.size(); }
    // The highest number (meaningful when not empty).
    std::uint64_t highest() const { return highest_; }
    // Lets go of what find() looks numbers up in, and of whether each entry
    // is complete: what is left serves records(), count() and highest().
    void keep_entries_only() {
        pages_ = std::vector<ZeroedArray<std::uint32_t>>();
        complete_ = {};
    }

private:
    std::vector<std::uint32_t> records_;
    std::vector<bool> complete_;
    // Where each number's entry is in `records_`, plus 1 (0: none), by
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
