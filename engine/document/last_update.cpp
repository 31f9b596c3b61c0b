#include "last_update.h"

#include <unordered_set>

namespace nelvo::detail {

std::uint64_t changes_lost_in_cut_update(const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    if (!scan.cut_off) return 0;
    // The direct objects come first in the scan, in file order; packed ones
    // follow them and have no header of their own.
    std::size_t direct = 0;
    while (direct < scan.objects.size() && !scan.objects[direct].packed) ++direct;
    std::size_t cut_end = direct;
    while (cut_end > 0 && !scan.objects[cut_end - 1].complete) --cut_end;
    std::unordered_set<std::uint64_t> lost;
    for (std::size_t k = cut_end; k < direct; ++k) {
        const ScannedObject& object = scan.objects[k];
        const ScannedObject* used = definitions.find(object.number);
        if (used != nullptr && used != &object && used->complete) lost.insert(object.number);
    }
    return lost.size();
}

}  // namespace nelvo::detail
