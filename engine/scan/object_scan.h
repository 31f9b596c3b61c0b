// The object scan: every indirect object of a file, read once as PDF syntax
// from its header "N G obj" on, with what later steps need of it: its
// number, its dictionary's few keys that matter, the references it holds,
// its stream's extent, and whether it is complete. The data of a stream
// whose end is confirmed is skipped, so headers inside stream data are no
// objects; trailer dictionaries between objects are read too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "byte_source.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

// The highest object number a PDF may use (ISO 32000, implementation limits).
inline constexpr std::uint64_t MAX_OBJECT_NUMBER = 8'388'607;
// Generations above this are not real generations; they are written as 0.
inline constexpr std::uint64_t MAX_GENERATION = 65'535;

// "N G obj" with PDF white space between the tokens, no digit before it and
// no regular byte after it. A number too long for 64 bits reads as the
// largest value, above every bound.
struct HeaderCandidate {
    std::uint64_t offset = 0;  // of the number's first digit
    std::uint64_t number = 0;
    std::uint32_t generation = 0;  // 0 when above MAX_GENERATION
    std::uint32_t length = 0;      // up to the end of "obj"
    // After "obj".
    std::uint64_t end() const { return offset + length; }
};

// Every header in the data, in ascending order, wherever it stands (the walk
// below decides which are objects). One pass, linear.
std::vector<HeaderCandidate> find_header_candidates(const ByteSource& source);
std::vector<HeaderCandidate> find_header_candidates(std::string_view data);

// What an object's /Type says.
enum class ObjectType : std::uint8_t { none, catalog, pages, page, object_stream, xref, other };

// Under which key of an object's own dictionary a reference stands. Besides
// the keys of the page tree and the trailer, those through which a page is
// drawn: what a page needs is reached through them.
enum class RefKey : std::uint8_t {
    other,
    kids,
    parent,
    pages,
    root,
    encrypt,
    length,
    contents,
    resources,
    annots,
    group,
    appearance,  // /AP
    box,         // /MediaBox, /CropBox or /Rotate, which a page may inherit
};

struct ScannedRef {
    std::uint64_t number = 0;
    std::uint32_t generation = 0;
    RefKey key = RefKey::other;
    bool direct = false;  // the key's value itself, not nested inside it
    // Under a key that links to something else rather than drawing with it
    // (/Parent, /P, /Dest, /D, /A, /Next, ...), at any depth: a page never
    // needs what such a reference names.
    bool link = false;
};

// The filter of a stream, as far as the engine can undo it.
enum class StreamFilter : std::uint8_t { none, flate, other };

// One for each stream: 40 bytes.
struct StreamExtent {
    std::uint64_t data_begin = 0;
    std::uint64_t data_end = 0;  // before the end of line that precedes "endstream"
    // Of an object stream's dictionary.
    std::uint64_t count = 0;  // /N
    std::uint64_t first = 0;  // /First
    bool has_count_and_first = false;
    bool confirmed = false;       // "endstream" found where the data end
    bool length_matches = false;  // /Length led to it
    StreamFilter filter = StreamFilter::none;
    bool decode_parms = false;
};
static_assert(sizeof(StreamExtent) == 40);

inline constexpr std::uint32_t NO_STREAM = 0xFFFF'FFFF;

// Where a position of the input or of a stream's decoded data may lie: the
// records keep positions in 48 bits (256 TiB), and larger files are refused
// before they are read.
inline constexpr std::uint64_t MAX_INPUT_SIZE = (std::uint64_t{1} << 48) - 1;
// Numbers up to this are kept as they are written; a larger one, which no
// object may have, is kept as this, so that all such numbers count as one
// where numbers above MAX_OBJECT_NUMBER are counted.
inline constexpr std::uint64_t MAX_RECORD_NUMBER = 0xFF'FFFF;
// The bits of an object stream's index in a packed object's place: a stream
// of at most MAX_INFLATED_STREAM bytes holds fewer members (each takes 4
// bytes of its pairs' header at least).
inline constexpr int PLACE_INDEX_BITS = 24;

// The parts of a packed object's place: the stream that holds it, and its
// index there.
inline std::uint32_t container_of(std::uint64_t place) {
    return static_cast<std::uint32_t>(place >> PLACE_INDEX_BITS);
}
inline std::uint32_t index_in_container_of(std::uint64_t place) {
    return static_cast<std::uint32_t>(place & ((std::uint64_t{1} << PLACE_INDEX_BITS) - 1));
}

// MinGW lays out bit-fields as MSVC does, where fields of different types do
// not share their storage; this asks for GCC's own layout, as on Linux.
#if defined(__MINGW32__)
#define NELVO_PACKED_RECORD __attribute__((gcc_struct))
#else
#define NELVO_PACKED_RECORD
#endif

// What the scan learns of one header or packed object, whole, as the walk
// and the object streams' step make it: the scan keeps it in the two parts
// below (ScannedObject, ColdRecord), and ObjectScan::record gives it back.
struct NELVO_PACKED_RECORD ObjectRecord {
    std::uint64_t offset : 48 = 0;  // of its header; for a packed object, 0
    std::uint16_t generation = 0;   // at most MAX_GENERATION
    // After "endobj", or where reading stopped (end()). A packed object has
    // no bytes of its own in the file: its place in the stream that holds it
    // (container(), index_in_container()).
    std::uint64_t end_or_place : 48 = 0;
    std::uint8_t revision = 0;  // /R, for a security handler's dictionary
    ValueKind kind : 4 = ValueKind::null;
    ObjectType type : 3 = ObjectType::none;
    bool complete : 1 = false;
    // Where its value's bytes lie: in the input, or for a packed object in
    // its stream's decoded data.
    std::uint64_t value_begin : 48 = 0;
    // The attributes a page may inherit, present in its own dictionary.
    std::uint8_t inheritable : 4 = 0;  // HAS_* bits
    std::uint8_t refs_count_high : 4 = 0;
    bool packed : 1 = false;  // read from an object stream
    bool has_kids : 1 = false;
    // A trace of a security handler's dictionary: /Filter /Standard, a /CF
    // dictionary of crypt filters, or /Filter with /O and /U. Of an object
    // that does not read whole, from the pairs that read before the damage.
    bool encryption_dictionary : 1 = false;
    bool has_filter : 1 = false;
    // Defects that a new definition in the copy can mend.
    bool ends_without_endobj : 1 = false;  // complete, but the next header follows
    bool repeated_key : 1 = false;         // some dictionary in it names a key twice
    // Stray tokens passed over, as readers pass over them: in place of a
    // dictionary's value (that key is left out), or after the value.
    bool stray_tokens : 1 = false;
    // A digital signature's dictionary (/Type /Sig or /DocTimeStamp), and a
    // form field that holds one (/FT /Sig): the signatures step reads them
    // again for their byte ranges and names.
    bool signature_dictionary : 1 = false;
    std::uint64_t value_end : 48 = 0;
    std::uint16_t refs_count_low = 0;
    std::uint32_t number = 0;  // at most MAX_RECORD_NUMBER
    std::uint32_t refs_begin = 0;
    std::uint32_t stream = NO_STREAM;  // into ObjectScan::streams
    // /Count of a page-tree node, -1 without one; beyond 31 bits it reads as
    // the nearest 31-bit value, which no real tree's count comes near.
    std::int32_t count : 31 = -1;
    bool signature_field : 1 = false;

    static constexpr std::int32_t MAX_COUNT = (1 << 30) - 1;
    static constexpr std::int32_t MIN_COUNT = -(1 << 30);
    // At most MAX_OBJECT_VALUES, in 20 bits.
    static constexpr std::uint32_t MAX_REFS = (1U << 20) - 1;

    // The number of a header or member as written, kept within the record.
    static std::uint32_t record_number(std::uint64_t number) {
        return static_cast<std::uint32_t>(std::min(number, MAX_RECORD_NUMBER));
    }
    std::uint32_t refs_count() const {
        return refs_count_low | (std::uint32_t{refs_count_high} << 16);
    }
    void set_refs_count(std::uint32_t refs) {
        refs_count_low = static_cast<std::uint16_t>(refs & 0xFFFF);
        refs_count_high = static_cast<std::uint8_t>((refs >> 16) & 0xF);
    }
    std::uint64_t end() const { return packed ? 0 : end_or_place; }
    // A packed object: the stream that holds it (numbered at most
    // MAX_OBJECT_NUMBER) and its place there; 0 for a direct one.
    std::uint32_t container() const { return packed ? container_of(end_or_place) : 0; }
    std::uint32_t index_in_container() const {
        return packed ? index_in_container_of(end_or_place) : 0;
    }
    void set_place(std::uint32_t container, std::uint32_t index) {
        end_or_place = (std::uint64_t{container} << PLACE_INDEX_BITS) | index;
    }
};
static_assert(sizeof(ObjectRecord) == 48);
static_assert(static_cast<int>(ValueKind::reference) < 16 &&
              static_cast<int>(ObjectType::other) < 8);
static_assert(MAX_OBJECT_NUMBER < (std::uint64_t{1} << (48 - PLACE_INDEX_BITS)));
static_assert(MAX_OBJECT_VALUES <= ObjectRecord::MAX_REFS);

inline constexpr std::uint32_t NO_COLD = 0xFFFF'FFFF;

// A record as the scan keeps it: one per header or packed object, millions
// in a large file, so it holds in 24 bytes what every object has (its
// number, where it lies, its kind and flags) with its positions as short
// distances from its header. What few objects have (references, a stream,
// /Count, /R, inherited keys, a signature field), and positions too far
// apart for those distances, are in a ColdRecord of its own (`cold`),
// which then holds every position. On ten million small objects without
// references, records of 48 bytes took 458 MiB; these take 229.
struct NELVO_PACKED_RECORD ScannedObject {
    // Of its header; for a packed object, its place in the stream that
    // holds it (container(), index_in_container()).
    std::uint64_t offset_or_place : 48 = 0;
    std::uint16_t generation = 0;   // at most MAX_GENERATION
    std::uint32_t number : 24 = 0;  // at most MAX_RECORD_NUMBER
    ValueKind kind : 4 = ValueKind::null;
    ObjectType type : 3 = ObjectType::none;
    bool complete : 1 = false;
    // Without a cold record: of a direct object, where its value begins
    // after its header (0: no value), and of a packed one, nothing.
    std::uint8_t value_shift : 7 = 0;
    bool has_stream : 1 = false;  // its stream is ObjectScan::stream_of
    bool packed : 1 = false;
    bool has_kids : 1 = false;
    bool encryption_dictionary : 1 = false;
    bool has_filter : 1 = false;
    bool ends_without_endobj : 1 = false;
    bool repeated_key : 1 = false;
    bool stray_tokens : 1 = false;
    bool signature_dictionary : 1 = false;
    // Without a cold record: the value's length, and of a direct object the
    // length of the object from its header to its end, of a packed one where
    // its value begins in its stream's decoded data.
    std::uint16_t value_size = 0;
    std::uint32_t end_or_value = 0;
    std::uint32_t cold = NO_COLD;  // into ObjectScan::colds

    std::uint64_t offset() const { return packed ? 0 : offset_or_place; }
    std::uint32_t container() const { return packed ? container_of(offset_or_place) : 0; }
    std::uint32_t index_in_container() const {
        return packed ? index_in_container_of(offset_or_place) : 0;
    }
};
static_assert(sizeof(ScannedObject) == 24);
static_assert(MAX_OBJECT_NUMBER < (std::uint64_t{1} << 24) - 1);

// The rest of a record that needs it (see ScannedObject): 40 bytes.
struct NELVO_PACKED_RECORD ColdRecord {
    std::uint64_t end_or_place : 48 = 0;  // as in ObjectRecord
    std::uint8_t revision = 0;
    std::uint8_t inheritable : 4 = 0;
    bool signature_field : 1 = false;
    std::uint64_t value_begin : 48 = 0;
    std::uint64_t value_end : 48 = 0;
    std::uint32_t refs_begin = 0;
    std::uint32_t stream = NO_STREAM;
    std::uint32_t refs_count = 0;
    std::int32_t count = -1;
};
static_assert(sizeof(ColdRecord) == 40);

// The bits of ObjectRecord::inheritable.
inline constexpr std::uint8_t HAS_MEDIA_BOX = 1;
inline constexpr std::uint8_t HAS_CROP_BOX = 2;
inline constexpr std::uint8_t HAS_RESOURCES = 4;
inline constexpr std::uint8_t HAS_ROTATE = 8;

// The keys a page inherits from its ancestors, and their bits: the scan notes
// which of them a dictionary holds, and the copy writes what a kept page
// inherited into the page itself.
struct InheritedKey {
    std::string_view key;
    std::uint8_t bit;
};
inline constexpr InheritedKey INHERITED_KEYS[] = {{"MediaBox", HAS_MEDIA_BOX},
                                                  {"CropBox", HAS_CROP_BOX},
                                                  {"Resources", HAS_RESOURCES},
                                                  {"Rotate", HAS_ROTATE}};

// The allocator of the scan's records. While a GrowingUnset lives on a
// thread, a vector of records that it makes longer there leaves the new
// elements unwritten, as room that its caller then fills: the object
// streams' step has the records of a million packed objects written by
// several threads at once, each into its own part, where writing every new
// element first would have one thread take the faults of every page (48
// MiB for a million records). Elsewhere it is std::allocator.
template <typename T>
class RecordAllocator : public std::allocator<T> {
public:
    // Bytes as such: an element left unwritten is an object all the same.
    static_assert(std::is_trivially_copyable_v<T> && std::is_aggregate_v<T>);
    RecordAllocator() noexcept = default;
    template <typename U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            if (leave_unset) return;
        }
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

private:
    template <typename U>
    friend class GrowingUnset;
    static inline thread_local bool leave_unset = false;
};

// See RecordAllocator: for its lifetime, vectors of T grown on this thread
// leave their new elements unwritten.
template <typename T>
class GrowingUnset {
public:
    GrowingUnset() { RecordAllocator<T>::leave_unset = true; }
    ~GrowingUnset() { RecordAllocator<T>::leave_unset = false; }
    GrowingUnset(const GrowingUnset&) = delete;
    GrowingUnset& operator=(const GrowingUnset&) = delete;
};

using ScannedObjects = std::vector<ScannedObject, RecordAllocator<ScannedObject>>;
using ScannedRefs = std::vector<ScannedRef, RecordAllocator<ScannedRef>>;
using ColdRecords = std::vector<ColdRecord, RecordAllocator<ColdRecord>>;

// A record in its two parts: whether it needs a cold record, and each part.
// The parts give back the record as it was (ObjectScan::record).
bool needs_cold(const ObjectRecord& record);
ColdRecord cold_part(const ObjectRecord& record);
ScannedObject hot_part(const ObjectRecord& record, std::uint32_t cold);

// A trailer dictionary, or a cross-reference stream's: the keys that the
// new trailer takes from it. Of one that the file's end (or the next
// header) cuts off, the keys whose values read whole before the cut.
struct TrailerKeys {
    std::uint64_t offset = 0;
    std::optional<ScannedRef> root;
    std::optional<ScannedRef> info;
    std::optional<ScannedRef> encrypt;
    bool encrypt_is_direct = false;  // a dictionary in place of a reference
    std::string id;                  // "[" ... "]" of /ID with two strings, as written
};

struct ObjectScan {
    ScannedObjects objects;  // direct ones in file order, then packed ones
    ColdRecords colds;       // of the records that need one
    ScannedRefs refs;
    std::vector<StreamExtent> streams;
    std::vector<TrailerKeys> trailers;  // in file order
    // Some object is incomplete (cut off, or its bytes damaged), or the file
    // ends right after an object: what the objects refer to may be lost.
    bool damaged = false;
    // An incomplete object runs into the end of the data, or nothing follows
    // the last object.
    bool cut_off = false;
    // The first object larger than the value reader reads (more values, or
    // nested deeper, than its bounds), and the bound; 0 when none.
    std::uint64_t too_large_object = 0;
    std::size_t exceeded_bound = 0;
    // Some object is incomplete for another reason than a bound.
    bool other_damage = false;

    static constexpr ColdRecord NONE_COLD{};
    const ColdRecord& cold(const ScannedObject& object) const {
        return object.cold == NO_COLD ? NONE_COLD : colds[object.cold];
    }
    std::span<const ScannedRef> refs_of(const ScannedObject& object) const {
        const ColdRecord& rest = cold(object);
        return {refs.data() + rest.refs_begin, rest.refs_count};
    }
    std::uint32_t refs_count(const ScannedObject& object) const { return cold(object).refs_count; }
    std::uint32_t stream_of(const ScannedObject& object) const { return cold(object).stream; }
    // After "endobj", or where reading stopped; 0 for a packed object.
    std::uint64_t end_of(const ScannedObject& object) const {
        if (object.packed) return 0;
        if (object.cold != NO_COLD) return colds[object.cold].end_or_place;
        return object.offset_or_place + object.end_or_value;
    }
    std::uint64_t value_begin(const ScannedObject& object) const {
        if (object.cold != NO_COLD) return colds[object.cold].value_begin;
        if (object.packed) return object.end_or_value;
        return object.value_shift == 0 ? 0 : object.offset_or_place + object.value_shift;
    }
    std::uint64_t value_end(const ScannedObject& object) const {
        if (object.cold != NO_COLD) return colds[object.cold].value_end;
        return value_begin(object) + object.value_size;
    }
    // The record whole, as it was made.
    ObjectRecord record(const ScannedObject& object) const;
    // Keeps `record`, with a cold record when it needs one.
    void add(const ObjectRecord& record) { objects.push_back(encoded(record)); }
    ScannedObject encoded(const ObjectRecord& record);
};

// The scan of the whole input, read in pieces. The input holds at most
// MAX_INPUT_SIZE bytes: the plan refuses a larger one before it is read.
ObjectScan scan_objects(const ByteSource& source);

// The threads the scan reads a large input on: its candidates in ranges,
// each read ahead on a thread from its first candidate on, and taken in
// file order by the walk that reads everything else; the scan is the same
// as on one thread. Eight: on fifteen processors, whole runs on a million
// small objects (cut off) took 0.45 s with eight threads against 0.52 with
// four, and on 10 million repeats of one header 0.58 s against 0.80 (6 MiB
// more at the peak); the walk in file order, which copies each record into
// the scan and meets the pages of its arrays first, then takes most of what
// remains, so that more threads would wait for it.
inline constexpr unsigned MAX_SCAN_THREADS = 8;
struct ScanThreads {
    // Smaller inputs are read on one thread: a few MiB read in well under
    // the time threads take to start.
    std::uint64_t from_size = 8 * 1024 * 1024;
    // Candidates of a range: each range read ahead holds its records until
    // taken, so that few ranges of this size stay small beside the scan.
    std::size_t range = 4096;
    // 0: one for each processor the input's source may run on but one, up
    // to MAX_SCAN_THREADS.
    unsigned threads = 0;
    // Bytes of the input whose headers one thread searches at a time: a
    // range's candidates wait in an array of their own until joined to the
    // others, in file order, and a range of 256 KiB holds at most 256 KiB of
    // them (a header takes 8 bytes at least, its candidate 8). On ten
    // million headers of 8 bytes, ranges of 1 MiB raised the run's peak by
    // 7 MB (with candidates of 16 bytes); of 256 KiB, it stayed below that
    // of the search in one pass, which sees the input 16 MiB at a time.
    std::uint64_t header_range = 256 * 1024;
};
// With the tests' own settings: small inputs read on threads too.
ObjectScan scan_objects(const ByteSource& source, const ScanThreads& threads);
// The headers as the scan finds them with these settings: on threads, in
// ranges of `threads.header_range` bytes, from `threads.from_size` on.
std::vector<HeaderCandidate> find_header_candidates(const ByteSource& source,
                                                    const ScanThreads& threads);
ObjectScan scan_objects(std::string_view data);

// The containers that summarize_value has still to visit, kept by its
// caller from value to value: most values hold a container, and a fresh
// stack for each cost an allocation.
struct SummaryStack {
    struct Item {
        std::uint32_t value;
        RefKey key;
        bool link;  // a link key stands above it
    };
    std::vector<Item> items;
};

// Fills in what matters of an object's value, already read into `arena`
// (a direct object's after its header, or a packed one's): its record's
// kind, type, keys and defects, and its references, added to the scan.
// `summary`: the caller's, for one value at a time.
void summarize_value(const ValueArena& arena, std::uint32_t value, ObjectRecord& object,
                     ObjectScan& scan, SummaryStack& summary);

}  // namespace nelvo::detail
