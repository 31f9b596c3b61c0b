#include "object_entries.h"

#include <algorithm>

#include "object_streams.h"
#include "pdf_syntax.h"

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

std::vector<IndexedObject> find_object_streams(const ObjectScan& scan, const ObjectIndex& index) {
    std::vector<IndexedObject> streams;
    for (const IndexedObject& object : index.objects()) {
        // Row 0 of every table heads the free list, so nothing can point
        // into a stream numbered 0: its members stay unlisted.
        if (object.number == 0) continue;
        const ScannedObject& record = scan.objects[object.record];
        if (record.type == ObjectType::object_stream && record.stream != NO_STREAM) {
            streams.push_back(object);
        }
    }
    std::sort(streams.begin(), streams.end(),
              [](const IndexedObject& a, const IndexedObject& b) { return a.offset < b.offset; });
    return streams;
}

namespace {

bool is_xref_stream(const ObjectScan& scan, const IndexedObject& object) {
    return scan.objects[object.record].type == ObjectType::xref;
}

// Which definition of a number a packed object is. The later one in the file
// wins: a direct header after the stream's header keeps the number direct,
// and since streams are read in file order, a later stream replaces an
// earlier one (within one stream, the later pair). An old cross-reference
// stream is no definition of a document object: a packed object of its
// number keeps its entry (one reader's test file packs its /Info so).
bool packed_object_wins(const ObjectScan& scan, const ObjectIndex& index,
                        const ObjectEntries& entries, const ObjectStream& stream,
                        std::uint64_t number) {
    // Number 0 heads the free list and the stream's own number is the stream:
    // neither is defined by a pair. Nor is any other object stream's number:
    // its members are read through it, so it stays a direct entry (a file
    // that packs a stream's number again is broken either way, and this way
    // every other object still resolves).
    if (number == 0 || entries.object_streams.contains(number)) return false;
    const IndexedObject* direct = index.find(number);
    return direct == nullptr || direct->offset < stream.offset || is_xref_stream(scan, *direct);
}

// Reads each member of `stream` as an object and gives the winning ones
// their entries.
void add_packed_objects(const ObjectIndex& index, const ObjectStream& stream, ObjectScan& scan,
                        ObjectEntries& entries) {
    ValueArena arena;
    for (std::size_t k = 0; k < stream.members.size(); ++k) {
        const PackedObject& member = stream.members[k];
        if (!packed_object_wins(scan, index, entries, stream, member.number)) continue;
        // Left out, as a direct object above the bound is: its entry would
        // make the table arbitrarily long. Counted, not kept.
        if (member.number > MAX_OBJECT_NUMBER) {
            ++entries.beyond_bound;
            continue;
        }
        ScannedObject object;
        object.number = member.number;
        object.packed = true;
        object.container = static_cast<std::uint32_t>(stream.number);
        object.index_in_container = static_cast<std::uint32_t>(k);
        ValueReader reader(stream.decoded, member.begin, member.end);
        const auto value = reader.read(arena);
        object.value_begin = member.begin;
        object.value_end = reader.position();
        if (value) {
            summarize_value(arena, *value, object, scan);
            // Nothing but white space (or a stray "endobj") may follow.
            reader.take_keyword(Keyword::endobj);
            object.complete = !reader.skip_space();
        }
        if (!object.complete) scan.damaged = true;
        const auto record = static_cast<std::uint32_t>(scan.objects.size());
        scan.objects.push_back(object);
        entries.compressed.set(member.number,
                               CompressedEntry{static_cast<std::uint32_t>(stream.number),
                                               static_cast<std::uint32_t>(k), record});
    }
}

}  // namespace

std::optional<ObjectStream> read_object_stream_again(const ByteSource& source,
                                                     const ObjectScan& scan,
                                                     const ObjectEntries& entries,
                                                     std::uint64_t number) {
    const auto read = entries.streams_read.find(number);
    if (read == entries.streams_read.end()) return std::nullopt;
    return read_object_stream(source, scan, scan.objects[read->second.record], read->second.limit,
                              entries.key ? &*entries.key : nullptr);
}

ObjectEntries collect_entries(const ByteSource& source, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key) {
    ObjectEntries entries;
    if (key != nullptr) entries.key = *key;
    const std::vector<IndexedObject> streams = find_object_streams(scan, index);
    for (const IndexedObject& stream : streams) entries.object_streams.insert(stream.number);

    std::size_t budget = MAX_INFLATED_TOTAL;
    for (const IndexedObject& indexed : streams) {
        // Packed objects are never read as object streams themselves: the
        // format keeps streams out of object streams, and following them
        // would let a file nest streams without end.
        const std::size_t limit = std::min(budget, MAX_INFLATED_STREAM);
        auto stream = read_object_stream(source, scan, scan.objects[indexed.record], limit, key);
        if (!stream) {
            // A stream cut off, or whose compressed data are damaged, loses
            // its members: the document check then finds what they held
            // missing. One in a form this program cannot read at all is
            // another matter: nothing can be said of what it holds.
            const ScannedObject& record = scan.objects[indexed.record];
            const StreamExtent* extent =
                record.stream != NO_STREAM ? &scan.streams[record.stream] : nullptr;
            const bool readable_form = extent != nullptr && extent->has_count_and_first &&
                                       !extent->decode_parms &&
                                       extent->filter != StreamFilter::other;
            if (record.complete && !readable_form) {
                entries.problem = EntriesProblem::unreadable_stream;
                break;
            }
            scan.damaged = true;
            continue;
        }
        budget -= stream->decoded.size();
        add_packed_objects(index, *stream, scan, entries);
        entries.streams_read.emplace(stream->number,
                                     ObjectEntries::StreamRead{indexed.record, limit});
        if (entries.problem != EntriesProblem::none) break;
    }

    for (const IndexedObject& object : index.objects()) {
        if (entries.compressed.contains(object.number)) continue;
        // An old cross-reference stream is index data, often the very part
        // that is damaged, not part of the document.
        if (!entries.object_streams.contains(object.number) && is_xref_stream(scan, object)) {
            entries.xref_streams.push_back(object.number);
            continue;
        }
        entries.direct.push_back(object);
    }
    return entries;
}

ObjectEntries collect_entries(std::string_view data, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key) {
    return collect_entries(memory_source(data), scan, index, key);
}

}  // namespace nelvo::detail
