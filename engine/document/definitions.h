// The objects of the document as the copy's index names them: for each
// number, the definition that a reader of the copy finds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"

namespace nelvo::detail {

// The definition that the copy's index names for each number.
class Definitions {
public:
    // Of the scan as it stands: nothing is added to it while this lives.
    Definitions(const ObjectScan& scan, const ObjectIndex& index, const ObjectEntries* entries);

    // Null for a number without one, or whose definition is an old
    // cross-reference stream.
    const ScannedObject* find(std::uint64_t number) const;
    // The generation that the copy's index gives the number.
    std::uint32_t generation(const ScannedObject& object) const {
        return object.packed ? 0 : object.generation;
    }
    const ObjectScan& scan() const { return scan_; }
    // The records that the document's checks look for among all, defining
    // or not, in the scan's order: catalogs, page-tree nodes and pages (by
    // /Type, or by /Kids), signatures and the fields that hold them, and
    // security handlers' dictionaries. A tenth of a large file's records at
    // most, as a rule, where a pass over all of them reads 24 bytes a record:
    // the checks that look for these pass over them alone.
    const std::vector<std::uint32_t>& notable_records() const { return notable_; }
    // No number above this has a definition.
    std::uint64_t highest() const {
        const std::uint64_t packed = entries_ ? entries_->highest() : 0;
        return index_.empty() ? packed : std::max(index_.highest(), packed);
    }

    // Objects whose stream data do not decode whole, found by the check of
    // the data that the pages draw with.
    void set_damaged_data(std::unordered_set<std::uint64_t> numbers) {
        damaged_data_ = std::move(numbers);
    }
    bool has_damaged_data() const { return !damaged_data_.empty(); }
    // The lowest of those numbers, 0 when there is none.
    std::uint64_t first_damaged_data() const {
        std::uint64_t first = 0;
        for (const std::uint64_t number : damaged_data_) {
            if (first == 0 || number < first) first = number;
        }
        return first;
    }
    // Complete, and its stream data (if any) not damaged.
    bool whole(const ScannedObject& object) const {
        return object.complete && (damaged_data_.empty() || !damaged_data_.contains(object.number));
    }

private:
    std::unordered_set<std::uint64_t> damaged_data_;
    std::vector<std::uint32_t> notable_;
    const ObjectScan& scan_;
    const ObjectIndex& index_;
    const ObjectEntries* entries_;  // null for a file without object streams
};

}  // namespace nelvo::detail
