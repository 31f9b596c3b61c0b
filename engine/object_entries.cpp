#include "object_entries.h"

#include <algorithm>
#include <tuple>

#include "object_streams.h"

namespace nelvo::detail {

void CompressedEntries::set(std::uint64_t number, const CompressedEntry& entry) {
    if (number >= slots_.size()) slots_.resize(number + 1);
    Slot& slot = slots_[number];
    if (!slot.present) ++size_;
    slot = Slot{entry, true};
}

const CompressedEntry* CompressedEntries::find(std::uint64_t number) const {
    if (number >= slots_.size() || !slots_[number].present) return nullptr;
    return &slots_[number].entry;
}

std::uint64_t ObjectEntries::highest() const {
    std::uint64_t highest = compressed.highest();
    for (const IndexedObject& object : direct) highest = std::max(highest, object.number);
    for (const std::uint64_t number : xref_streams) highest = std::max(highest, number);
    return highest;
}

std::vector<IndexedObject> find_object_streams(std::string_view data, const ObjectIndex& index) {
    std::vector<IndexedObject> streams;
    for (const IndexedObject& object : index.objects()) {
        // Row 0 of every table heads the free list, so nothing can point
        // into a stream numbered 0: its members stay unlisted.
        if (object.number == 0) continue;
        if (holds_object_stream_marker(object_window(data, index, object.offset))) streams.push_back(object);
    }
    std::sort(streams.begin(), streams.end(),
              [](const IndexedObject& a, const IndexedObject& b) { return a.offset < b.offset; });
    return streams;
}

namespace {

// Which definition of a number a packed object is. The later one in the file
// wins: a direct header after the stream's header keeps the number direct,
// and since streams are read in file order, a later stream replaces an
// earlier one (within one stream, the later pair).
bool packed_object_wins(const ObjectIndex& index, const ObjectEntries& entries,
                        const ObjectStream& stream, std::uint64_t number) {
    // Number 0 heads the free list and the stream's own number is the stream:
    // neither is defined by a pair. Nor is any other object stream's number:
    // its members are read through it, so it stays a direct entry (a file
    // that packs a stream's number again is broken either way, and this way
    // every other object still resolves).
    if (number == 0 || entries.object_streams.contains(number)) return false;
    const IndexedObject* direct = index.find(number);
    return direct == nullptr || direct->offset < stream.offset;
}

void add_packed_objects(const ObjectIndex& index, const ObjectStream& stream,
                        std::size_t stream_rank, ObjectEntries& entries) {
    for (std::size_t k = 0; k < stream.members.size(); ++k) {
        const PackedObject& member = stream.members[k];
        if (!packed_object_wins(index, entries, stream, member.number)) continue;
        // Stops at once: a hostile stream could name millions of such numbers.
        if (member.number > MAX_OBJECT_NUMBER) {
            entries.problem = EntriesProblem::number_bound;
            entries.beyond_bound = 1;
            return;
        }
        const std::string_view head = stream.bytes_of(member).substr(0, CATALOG_WINDOW);
        entries.compressed.set(
            member.number,
            CompressedEntry{static_cast<std::uint32_t>(stream.number),
                            static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(stream_rank),
                            holds_catalog_marker(head)});
    }
}

}  // namespace

ObjectEntries collect_entries(std::string_view data, const ObjectIndex& index) {
    ObjectEntries entries;
    const std::vector<IndexedObject> streams = find_object_streams(data, index);
    for (const IndexedObject& stream : streams) entries.object_streams.insert(stream.number);

    std::size_t budget = MAX_INFLATED_TOTAL;
    EndstreamFinder endstreams(data);
    for (std::size_t rank = 0; rank < streams.size(); ++rank) {
        // Packed objects are never read as object streams themselves: the
        // format keeps streams out of object streams, and following them
        // would let a file nest streams without end.
        const auto stream = read_object_stream(data, index, streams[rank],
                                               std::min(budget, MAX_INFLATED_STREAM), endstreams);
        if (!stream) {
            entries.problem = EntriesProblem::unreadable_stream;
            break;
        }
        budget -= stream->decoded.size();
        add_packed_objects(index, *stream, rank, entries);
        if (entries.problem != EntriesProblem::none) break;
    }

    for (const IndexedObject& object : index.objects()) {
        if (entries.compressed.contains(object.number)) continue;
        // An old cross-reference stream is index data, often the very part
        // that is damaged, not part of the document.
        if (!entries.object_streams.contains(object.number) &&
            holds_xref_stream_marker(object_window(data, index, object.offset))) {
            entries.xref_streams.push_back(object.number);
            continue;
        }
        entries.direct.push_back(object);
    }
    return entries;
}

std::optional<ObjectRef> find_root_entry(std::string_view data, const ObjectIndex& index,
                                         const ObjectEntries& entries,
                                         const std::optional<Reference>& reference) {
    if (reference && reference->number.fits()) {
        const std::uint64_t number = reference->number.value;
        if (entries.compressed.contains(number)) return ObjectRef{number, 0};
        for (const IndexedObject& object : entries.direct) {
            if (number != 0 && object.number == number) return ObjectRef{number, object.generation};
        }
    }
    // An uncompressed object stream shows its members' markers in its own
    // window, yet is never the catalog.
    for (const IndexedObject& object : entries.direct) {
        // Row 0 heads the free list: object 0 is never the root.
        if (object.number == 0 || entries.object_streams.contains(object.number)) continue;
        if (holds_catalog_marker(object_window(data, index, object.offset))) {
            return ObjectRef{object.number, object.generation};
        }
    }
    // (stream rank, index, number) of the earliest packed catalog.
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>> best;
    entries.compressed.for_each([&best](std::uint64_t number, const CompressedEntry& entry) {
        if (!entry.holds_catalog) return;
        const std::tuple candidate{entry.stream_rank, entry.index, number};
        if (!best || candidate < *best) best = candidate;
    });
    if (best) return ObjectRef{std::get<2>(*best), 0};
    return std::nullopt;
}

}  // namespace nelvo::detail
