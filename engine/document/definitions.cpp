#include "definitions.h"

namespace nelvo::detail {

const ScannedObject* Definitions::find(std::uint64_t number) const {
    if (entries_ != nullptr) {
        if (const CompressedEntry* packed = entries_->compressed.find(number)) {
            return &scan_.objects[packed->record];
        }
    }
    const IndexedObject* direct = index_.find(number);
    return direct == nullptr ? nullptr : &scan_.objects[direct->record];
}

}  // namespace nelvo::detail
