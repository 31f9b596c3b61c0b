#include "free_entries.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace nelvo::detail {

FreeEntries find_free_entries(const Definitions& definitions, const ObjectIndex& index,
                              const ObjectEntries* entries, const AppendedSection& section,
                              const TrailerFields& trailer) {
    const ObjectScan& scan = definitions.scan();
    const std::vector<AppendedObject>& appended = section.objects();
    std::uint64_t highest = std::max(index.highest(), entries ? entries->highest() : 0);
    for (const AppendedObject& object : appended) highest = std::max(highest, object.number);
    // Which appended object defines each number anew, the last one for a
    // number: (number, place) in order of number, 16 bytes an object
    // defined anew (millions of them may be mended), where an array by
    // number would take 4 bytes for every number up to the highest even
    // when none is. Every number is at most MAX_OBJECT_NUMBER.
    constexpr std::uint32_t NONE = 0xFFFF'FFFF;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> anew;
    anew.reserve(appended.size());
    for (std::size_t k = 0; k < appended.size(); ++k) {
        anew.emplace_back(appended[k].number, static_cast<std::uint32_t>(k));
    }
    std::stable_sort(anew.begin(), anew.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto appended_at = [&anew](std::uint64_t number) {
        // The last of the number's entries: the first past them, less one.
        const auto past =
            std::upper_bound(anew.begin(), anew.end(), number,
                             [](std::uint64_t n, const auto& entry) { return n < entry.first; });
        return past != anew.begin() && (past - 1)->first == number ? (past - 1)->second : NONE;
    };
    // What the copy reaches, one bit a number: walked only when some
    // incomplete object asks, since most files have none and the walk
    // visits every object of the document.
    std::vector<bool> reached;
    const auto walk = [&] {
        reached.assign(highest + 1, false);
        std::vector<std::uint64_t> pending{trailer.root.number};
        if (trailer.info) pending.push_back(trailer.info->number);
        if (trailer.encrypt) pending.push_back(trailer.encrypt->number);
        while (!pending.empty()) {
            const std::uint64_t number = pending.back();
            pending.pop_back();
            if (number > highest || reached[number]) continue;
            reached[number] = true;
            if (const std::uint32_t k = appended_at(number); k != NONE) {
                for (const std::uint64_t ref : section.references(k)) {
                    pending.push_back(ref);
                }
                continue;
            }
            const ScannedObject* object = definitions.find(number);
            if (object == nullptr) continue;
            const std::span<const ScannedRef> refs = scan.refs_of(*object);
            for (std::uint32_t k = 0; k < refs.size(); ++k) {
                pending.push_back(refs[k].number);
            }
        }
    };
    const auto is_reached = [&](std::uint64_t number) {
        if (reached.empty()) walk();
        return static_cast<bool>(reached[number]);
    };

    FreeEntries free;
    free.numbers.assign(highest + 1, false);
    const auto leave_out = [&](std::uint64_t number) {
        free.numbers[number] = true;
        ++free.count;
    };
    // Whether the input's definition of an indexed number stays out.
    const auto unlisted = [&](std::uint64_t number, const ScannedObject& object) {
        return number != 0 && appended_at(number) == NONE &&
               (object.type == ObjectType::xref || (!object.complete && !is_reached(number)));
    };
    if (entries == nullptr) {
        for (const std::uint32_t r : index.records()) {
            const ScannedObject& object = scan.objects[r];
            if (unlisted(object.number, object)) leave_out(object.number);
        }
        return free;
    }
    // An object stream keeps its entry while a row points into it.
    std::vector<bool> holds_rows(highest + 1, false);
    entries->compressed.for_each([&](std::uint64_t number, const CompressedEntry& entry) {
        if (unlisted(number, scan.objects[entry.record])) {
            leave_out(number);
        } else {
            holds_rows[entry.stream] = true;
        }
    });
    for (const DirectObject& object : entries->direct) {
        if (!holds_rows[object.number] && unlisted(object.number, scan.objects[object.record])) {
            leave_out(object.number);
        }
    }
    return free;
}

}  // namespace nelvo::detail
