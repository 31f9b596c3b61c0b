#include "object_index.h"

#include <algorithm>
#include <unordered_set>

namespace nelvo::detail {

void ObjectIndex::add(const ScannedObject& object, std::uint32_t record, bool complete) {
    const auto number = static_cast<std::size_t>(object.number);
    const std::size_t page = number / PAGE;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (pages_[page].empty()) pages_[page] = ZeroedArray<std::uint32_t>(PAGE);
    std::uint32_t& slot = pages_[page][number % PAGE];
    if (slot == 0) {
        records_.push_back(record);
        slot = static_cast<std::uint32_t>(records_.size());
        complete_.push_back(complete);
        highest_ = std::max<std::uint64_t>(highest_, object.number);
        return;
    }
    // A later complete definition replaces the earlier one; a later
    // incomplete one only replaces one that is incomplete too.
    const std::size_t position = slot - 1;
    if (complete || !complete_[position]) {
        records_[position] = record;
        complete_[position] = complete;
    }
}

const std::uint32_t* ObjectIndex::find(std::uint64_t number) const {
    const std::uint64_t page = number / PAGE;
    if (page >= pages_.size() || pages_[page].empty()) return nullptr;
    const std::uint32_t slot = pages_[page][number % PAGE];
    return slot == 0 ? nullptr : &records_[slot - 1];
}

void ObjectIndex::reserve(std::size_t objects, std::uint64_t highest) {
    records_.reserve(objects);
    complete_.reserve(objects);
    pages_.reserve(static_cast<std::size_t>(highest / PAGE) + 1);
}

IndexedScan index_objects(const ObjectScan& scan) {
    IndexedScan indexed;
    // Sized once: grown by doubling, the index would hold its entries twice
    // while the last ones are added. Room for every record, more than the
    // distinct numbers where a number is defined again: what is never
    // written of it is never touched, and a pass over the records to count
    // them would cost more.
    indexed.index.reserve(scan.objects.size(), MAX_OBJECT_NUMBER);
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
