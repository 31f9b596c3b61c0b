#include "definitions.h"

namespace nelvo::detail {

const ScannedObject* Definitions::find(std::uint64_t number) const {
    if (entries_ != nullptr) {
        if (const CompressedEntry* packed = entries_->compressed.find(number)) {
            return &scan_.objects[packed->record];
        }
    }
    const IndexedObject* direct = index_.find(number);
    if (direct == nullptr) return nullptr;
    // An old cross-reference stream is index data: the copy's index never
    // names one, so no reader of the copy finds it.
    const ScannedObject& object = scan_.objects[direct->record];
    return object.type == ObjectType::xref ? nullptr : &object;
}

}  // namespace nelvo::detail
