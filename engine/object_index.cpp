#include "object_index.h"

#include <algorithm>
#include <unordered_set>

namespace nelvo::detail {

void ObjectIndex::add(const ScannedObject& object, std::uint32_t record, bool complete) {
    const IndexedObject entry{object.number, object.offset, object.generation, record};
    const auto number = static_cast<std::size_t>(object.number);
    if (number >= position_.size()) position_.resize(number + 1, NONE);
    std::uint32_t& position = position_[number];
    if (position == NONE) {
        position = static_cast<std::uint32_t>(objects_.size());
        objects_.push_back(entry);
        complete_.push_back(complete);
        highest_ = std::max(highest_, object.number);
        return;
    }
    // A later complete definition replaces the earlier one; a later
    // incomplete one only replaces one that is incomplete too.
    if (complete || !complete_[position]) {
        objects_[position] = entry;
        complete_[position] = complete;
    }
}

const IndexedObject* ObjectIndex::find(std::uint64_t number) const {
    if (number >= position_.size() || position_[number] == NONE) return nullptr;
    return &objects_[position_[number]];
}

IndexedScan index_objects(const ObjectScan& scan) {
    IndexedScan indexed;
    std::unordered_set<std::uint64_t> beyond;
    for (std::size_t i = 0; i < scan.objects.size(); ++i) {
        const ScannedObject& object = scan.objects[i];
        if (object.packed) continue;
        // A stray huge number would make the table, one entry per number up
        // to the highest, arbitrarily large: such an object is left out.
        if (object.number > MAX_OBJECT_NUMBER) {
            beyond.insert(object.number);
            continue;
        }
        indexed.index.add(object, static_cast<std::uint32_t>(i), object.complete);
    }
    indexed.beyond_bound = beyond.size();
    return indexed;
}

}  // namespace nelvo::detail
