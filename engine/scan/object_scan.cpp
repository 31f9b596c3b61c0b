#include "object_scan.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "byte_rules.h"
#include "byte_window.h"
#include "object_streams.h"
#include "room_guess.h"
#include "stopping_pool.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace nelvo::detail {

namespace {

// What the bytes of a header may span before its "obj": producers write a
// number, a blank, a generation and a blank. The search reads back this far
// and no further, so that the input can be searched piece by piece.
constexpr std::size_t MAX_HEADER_BYTES = 4096;
// The input the header search reads at a time: the buffer stays in the
// processor's cache between the read and the search.
constexpr std::size_t CANDIDATE_PIECE = 256 * 1024;
// The input the header search sees in place at a time: enough that mapping
// it costs little beside searching it, and little beside the memory of any
// machine.
constexpr std::size_t IN_PLACE_PIECE = 16 * 1024 * 1024;

// Calls `visit(at)` for every position `at` >= `from` (at least 1) whose
// byte is `second` and whose previous byte is `first`, in ascending order.
// On x86-64 (SSE2 is always there) 64 bytes are tested at a time; in
// random-like stream data such a pair is rare enough that a block with none
// costs a few instructions. Elsewhere, and for the last bytes, memchr jumps
// from one `first` to the next.
template <typename Visit>
void for_each_pair(std::string_view data, std::size_t from, char first, char second, Visit visit) {
    const char* const base = data.data();
    const std::size_t size = data.size();
    std::size_t pos = std::max<std::size_t>(from, 1);
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const __m128i want_first = _mm_set1_epi8(first);
    const __m128i want_second = _mm_set1_epi8(second);
    const auto block_hits = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at - 1));
        return _mm_and_si128(_mm_cmpeq_epi8(here, want_second), _mm_cmpeq_epi8(before, want_first));
    };
    for (; size >= 64 && pos <= size - 64; pos += 64) {
        const __m128i hits[4] = {block_hits(pos), block_hits(pos + 16), block_hits(pos + 32),
                                 block_hits(pos + 48)};
        const __m128i any =
            _mm_or_si128(_mm_or_si128(hits[0], hits[1]), _mm_or_si128(hits[2], hits[3]));
        if (_mm_movemask_epi8(any) == 0) continue;
        for (std::size_t block = 0; block < 4; ++block) {
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits[block])); mask != 0;
                 mask &= mask - 1) {
                visit(pos + 16 * block + static_cast<std::size_t>(std::countr_zero(mask)));
            }
        }
    }
#endif
    for (std::size_t at = pos - 1; at + 1 < size;) {
        const void* hit = std::memchr(base + at, first, size - 1 - at);
        if (hit == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (base[at + 1] == second) visit(at + 1);
        ++at;
    }
}

}  // namespace

namespace {

// What a view of the input reaches back before the first "bj" it searches:
// a header's number begins at most MAX_HEADER_BYTES before its "obj", whose
// "o" stands two bytes before the "j" where the search finds it. So each
// header is read from the same bytes wherever a piece or a range begins, and
// the input can be searched in ranges, each on its own thread.
constexpr std::size_t REACH_BACK = MAX_HEADER_BYTES + 2;

// How the header search reads a source that can be seen in place.
enum class SeenInPlace : bool {
    no,   // read, as any source is
    yes,  // mapped, in pieces of IN_PLACE_PIECE
};

// Calls `add(candidate)` for every header whose "obj" ends in [from, to) of
// the source (its "j" lies there), in file order: all of them for [0, size).
// The search in one pass sees a file in place; the ranges searched on
// threads are read: unmapping a range stops every other thread of the
// process for a moment, which cost more than reading a range of 256 KiB
// (on a million small objects the scan took 150 ms with the ranges mapped
// and 135 ms with them read; on an image of 200 MB, 95 ms and 30 ms).
template <typename Add>
void for_each_header_candidate(const ByteSource& source, std::uint64_t from, std::uint64_t to,
                               SeenInPlace seen, Add add) {
    // A header ends in "obj"; "bj" is rare in binary stream data and in
    // text, so the scan jumps from one candidate to the next. Each candidate
    // is then read backwards: white space, generation digits, white space,
    // number digits. The runs are maximal (within MAX_HEADER_BYTES), which
    // makes the match the same as a forward scan that tries every offset,
    // and the runs read back from different candidates never overlap, so the
    // whole scan stays linear. The input is searched piece by piece; each
    // view reaches back far enough for the headers that end in its piece.
    // `bytes` begin at `begin`; the piece is [first, last) of them.
    const auto search = [&](std::string_view bytes, std::uint64_t begin, std::size_t first,
                            std::size_t last) {
        for_each_pair(
            bytes.substr(0, last), std::max<std::size_t>(first, 2), 'b', 'j', [&](std::size_t j) {
                if (bytes[j - 2] != 'o') return;
                if (j + 1 < bytes.size() &&
                    is_pdf_regular(static_cast<unsigned char>(bytes[j + 1]))) {
                    return;
                }
                const std::size_t obj = j - 2;
                const std::size_t floor = obj - std::min(obj, MAX_HEADER_BYTES);
                const std::string_view before = bytes.substr(floor, obj - floor);
                const std::size_t gen_end = skip_backward(before, before.size(), is_pdf_space);
                if (gen_end == before.size()) return;
                const std::size_t gen_start = skip_backward(before, gen_end, is_digit);
                if (gen_start == gen_end) return;
                const std::size_t num_end = skip_backward(before, gen_start, is_pdf_space);
                if (num_end == gen_start) return;
                const std::size_t num_start = skip_backward(before, num_end, is_digit);
                if (num_start == num_end) return;
                // The number may go on before what was read back: too long a header.
                if (num_start == 0 && begin + floor > 0) return;
                const std::uint64_t generation =
                    number_value(before.substr(gen_start, gen_end - gen_start));
                const HeaderCandidate candidate{
                    begin + floor + num_start,
                    number_value(before.substr(num_start, num_end - num_start)),
                    generation > MAX_GENERATION ? 0 : static_cast<std::uint32_t>(generation),
                    static_cast<std::uint32_t>(j + 1 - (floor + num_start))};
                add(candidate);
            });
    };
    // Seen in place, the input is searched in larger pieces: each costs a
    // mapping of its own.
    const bool in_place = source.in_place && seen == SeenInPlace::yes;
    const std::size_t piece_bytes = piece_size(in_place ? IN_PLACE_PIECE : CANDIDATE_PIECE);
    ByteWindow window(source, piece_bytes + REACH_BACK + 1);
    to = std::min(to, source.size);
    for (std::uint64_t piece = from; piece < to; piece += piece_bytes) {
        const std::uint64_t begin = piece - std::min<std::uint64_t>(piece, REACH_BACK);
        const std::uint64_t piece_end = std::min<std::uint64_t>(to, piece + piece_bytes);
        // One byte past the piece: the byte after a header's "obj".
        const std::uint64_t end = std::min<std::uint64_t>(source.size, piece_end + 1);
        const auto first = static_cast<std::size_t>(piece - begin);
        const auto last = static_cast<std::size_t>(piece_end - begin);
        const auto search_piece = [&](std::string_view bytes) {
            search(bytes, begin, first, last);
        };
        if (in_place &&
            source.in_place(begin, static_cast<std::size_t>(end - begin), search_piece)) {
            continue;
        }
        search_piece(window.view(begin, end));
    }
}

}  // namespace

std::vector<HeaderCandidate> find_header_candidates(const ByteSource& source) {
    std::vector<HeaderCandidate> candidates;
    for_each_header_candidate(source, 0, source.size, SeenInPlace::yes,
                              [&](const HeaderCandidate& c) { candidates.push_back(c); });
    return candidates;
}

std::vector<HeaderCandidate> find_header_candidates(std::string_view data) {
    return find_header_candidates(memory_source(data));
}

namespace {

ObjectType type_of(std::string_view name) {
    if (name == "Catalog") return ObjectType::catalog;
    if (name == "Pages") return ObjectType::pages;
    if (name == "Page") return ObjectType::page;
    if (name == "ObjStm") return ObjectType::object_stream;
    if (name == "XRef") return ObjectType::xref;
    return ObjectType::other;
}

RefKey ref_key_of(std::string_view name) {
    if (name == "Kids") return RefKey::kids;
    if (name == "Parent") return RefKey::parent;
    if (name == "Pages") return RefKey::pages;
    if (name == "Root") return RefKey::root;
    if (name == "Encrypt") return RefKey::encrypt;
    if (name == "Length") return RefKey::length;
    if (name == "Contents") return RefKey::contents;
    if (name == "Resources") return RefKey::resources;
    if (name == "Annots") return RefKey::annots;
    if (name == "Group") return RefKey::group;
    if (name == "AP") return RefKey::appearance;
    if (name == "MediaBox" || name == "CropBox" || name == "Rotate") return RefKey::box;
    return RefKey::other;
}

// Keys whose values link to other parts of the document (its tree, pages
// that a link goes to, actions, threads, the structure tree, thumbnails,
// metadata, private data) instead of drawing the page: readers show a page
// whole without them, so a page whose link names a lost page is not lost
// with it.
bool is_link_key(std::string_view name) {
    // By length first: every key of every dictionary is asked about.
    switch (name.size()) {
        case 1:
            return name == "P" || name == "D" || name == "A" || name == "B";
        case 3:
            return name == "IRT";
        case 4:
            return name == "Dest" || name == "Next" || name == "Prev";
        case 5:
            return name == "Thumb";
        case 6:
            return name == "Parent";
        case 8:
            return name == "Metadata";
        case 9:
            return name == "PieceInfo";
        case 12:
            return name == "StructParent";
        case 13:
            return name == "StructParents";
        default:
            return false;
    }
}

ScannedRef ref_of(const PdfValue& value, RefKey key, bool direct, bool link = false) {
    return ScannedRef{static_cast<std::uint64_t>(value.integer), value.generation, key, direct,
                      link};
}

// /Filter: none, /FlateDecode, or an array of /FlateDecode alone.
StreamFilter filter_of(const ValueArena& arena, const PdfValue* filter) {
    if (filter == nullptr || filter->kind == ValueKind::null) return StreamFilter::none;
    const PdfValue* name = filter;
    if (filter->kind == ValueKind::array) {
        if (filter->size == 0) return StreamFilter::none;
        if (filter->size != 1) return StreamFilter::other;
        name = &arena.element(*filter, 0);
    }
    if (name->kind == ValueKind::name && name->text == "FlateDecode") return StreamFilter::flate;
    return StreamFilter::other;
}

// Small dictionaries are compared pair by pair; larger ones sorted.
bool has_repeated_key(const ValueArena& arena, const PdfValue& dict) {
    constexpr std::uint32_t SMALL = 16;
    if (dict.size <= SMALL) {
        for (std::uint32_t a = 0; a < dict.size; ++a) {
            for (std::uint32_t b = a + 1; b < dict.size; ++b) {
                if (arena.key(dict, a).text == arena.key(dict, b).text) return true;
            }
        }
        return false;
    }
    std::vector<std::string_view> keys;
    keys.reserve(dict.size);
    for (std::uint32_t k = 0; k < dict.size; ++k) keys.push_back(arena.key(dict, k).text);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// For a dictionary that names a key twice: which pairs a later pair of the
// same key hides. Readers take the last (as ValueArena::find does), so the
// references of the others are none of the object's.
std::vector<bool> hidden_pairs(const ValueArena& arena, const PdfValue& dict) {
    std::vector<bool> hidden(dict.size, false);
    std::unordered_map<std::string_view, std::uint32_t> last;
    for (std::uint32_t k = 0; k < dict.size; ++k) {
        const auto [at, inserted] = last.try_emplace(arena.key(dict, k).text, k);
        if (!inserted) {
            hidden[at->second] = true;
            at->second = k;
        }
    }
    return hidden;
}

// The keys of an object's own dictionary that its record notes, each with
// its last pair's value (readers take the last), found in the one pass over
// its pairs instead of a search of them for each key.
struct NotedKeys {
    const PdfValue* type = nullptr;
    const PdfValue* field_type = nullptr;  // /FT
    const PdfValue* filter = nullptr;
    const PdfValue* crypt_filters = nullptr;  // /CF
    const PdfValue* count = nullptr;
    const PdfValue* revision = nullptr;  // /R
    bool kids = false;
    bool owner = false;  // /O
    bool user = false;   // /U
    std::uint8_t inheritable = 0;

    void note(std::string_view name, const PdfValue& value) {
        switch (name.size()) {
            case 1:
                owner = owner || name == "O";
                user = user || name == "U";
                if (name == "R") revision = &value;
                break;
            case 2:
                if (name == "FT") field_type = &value;
                if (name == "CF") crypt_filters = &value;
                break;
            case 4:
                if (name == "Type") type = &value;
                kids = kids || name == "Kids";
                break;
            case 5:
                if (name == "Count") count = &value;
                break;
            case 6:
                if (name == "Filter") filter = &value;
                break;
            default:
                break;
        }
        for (const auto& [key, bit] : INHERITED_KEYS) {
            if (name == key) inheritable |= bit;
        }
    }
};

}  // namespace

bool needs_cold(const ObjectRecord& record) {
    if (record.refs_count() != 0 || record.stream != NO_STREAM || record.count != -1 ||
        record.revision != 0 || record.inheritable != 0 || record.signature_field) {
        return true;
    }
    // Positions that the short distances of a ScannedObject do not give back.
    constexpr std::uint64_t MOST_SIZE = 0xFFFF;
    constexpr std::uint64_t MOST_DISTANCE = 0xFFFF'FFFF;
    if (record.value_end < record.value_begin || record.value_end - record.value_begin > MOST_SIZE)
        return true;
    if (record.packed) return record.value_begin > MOST_DISTANCE;
    if (record.end_or_place < record.offset || record.end_or_place - record.offset > MOST_DISTANCE)
        return true;
    return record.value_begin != 0 &&
           (record.value_begin <= record.offset || record.value_begin - record.offset > 0x7F);
}

ColdRecord cold_part(const ObjectRecord& record) {
    ColdRecord cold;
    cold.end_or_place = record.end_or_place;
    cold.revision = record.revision;
    cold.inheritable = record.inheritable & 0xF;
    cold.signature_field = record.signature_field;
    cold.value_begin = record.value_begin;
    cold.value_end = record.value_end;
    cold.refs_begin = record.refs_count() == 0 ? 0 : record.refs_begin;
    cold.stream = record.stream;
    cold.refs_count = record.refs_count();
    cold.count = record.count;
    return cold;
}

ScannedObject hot_part(const ObjectRecord& record, std::uint32_t cold) {
    ScannedObject hot;
    hot.offset_or_place = record.packed ? record.end_or_place : record.offset;
    hot.generation = record.generation;
    hot.number =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(record.number, MAX_RECORD_NUMBER));
    hot.kind = record.kind;
    hot.type = record.type;
    hot.complete = record.complete;
    hot.packed = record.packed;
    hot.has_kids = record.has_kids;
    hot.encryption_dictionary = record.encryption_dictionary;
    hot.has_filter = record.has_filter;
    hot.ends_without_endobj = record.ends_without_endobj;
    hot.repeated_key = record.repeated_key;
    hot.stray_tokens = record.stray_tokens;
    hot.signature_dictionary = record.signature_dictionary;
    hot.has_stream = record.stream != NO_STREAM;
    hot.cold = cold;
    if (cold == NO_COLD) {
        hot.value_size = static_cast<std::uint16_t>(record.value_end - record.value_begin);
        if (record.packed) {
            hot.end_or_value = static_cast<std::uint32_t>(record.value_begin);
        } else {
            hot.end_or_value = static_cast<std::uint32_t>(record.end_or_place - record.offset);
            hot.value_shift = record.value_begin == 0
                                  ? 0
                                  : static_cast<std::uint8_t>(record.value_begin - record.offset);
        }
    }
    return hot;
}

ObjectRecord ObjectScan::record(const ScannedObject& object) const {
    ObjectRecord record;
    record.number = object.number;
    record.generation = object.generation;
    record.kind = object.kind;
    record.type = object.type;
    record.complete = object.complete;
    record.packed = object.packed;
    record.has_kids = object.has_kids;
    record.encryption_dictionary = object.encryption_dictionary;
    record.has_filter = object.has_filter;
    record.ends_without_endobj = object.ends_without_endobj;
    record.repeated_key = object.repeated_key;
    record.stray_tokens = object.stray_tokens;
    record.signature_dictionary = object.signature_dictionary;
    record.offset = object.offset();
    record.end_or_place = object.packed ? object.offset_or_place : end_of(object);
    record.value_begin = value_begin(object);
    record.value_end = value_end(object);
    const ColdRecord& rest = cold(object);
    record.revision = rest.revision;
    record.inheritable = rest.inheritable;
    record.signature_field = rest.signature_field;
    record.refs_begin = rest.refs_begin;
    record.set_refs_count(rest.refs_count);
    record.stream = rest.stream;
    record.count = rest.count;
    return record;
}

ScannedObject ObjectScan::encoded(const ObjectRecord& record) {
    if (!needs_cold(record)) return hot_part(record, NO_COLD);
    // As many as the records at most, which the scan counts in 32 bits.
    colds.push_back(cold_part(record));
    return hot_part(record, static_cast<std::uint32_t>(colds.size() - 1));
}

void summarize_value(const ValueArena& arena, std::uint32_t index, ObjectRecord& object,
                     ObjectScan& scan, SummaryStack& summary) {
    const PdfValue& value = arena.at(index);
    object.kind = value.kind;
    object.refs_begin = static_cast<std::uint32_t>(scan.refs.size());
    const bool top_repeated = value.kind == ValueKind::dictionary && has_repeated_key(arena, value);
    // Every reference in the value, tagged with the key of the object's own
    // dictionary under which it stands, and whether a link key stands above
    // it.
    using Item = SummaryStack::Item;
    std::vector<Item>& stack = summary.items;
    stack.clear();
    if (value.kind == ValueKind::dictionary) {
        const bool repeated = top_repeated;
        const std::vector<bool> hidden =
            repeated ? hidden_pairs(arena, value) : std::vector<bool>();
        // A hidden pair's key comes again later: the last pair of each key
        // is never hidden.
        NotedKeys keys;
        for (std::uint32_t k = 0; k < value.size; ++k) {
            if (repeated && hidden[k]) continue;
            const std::string_view name = arena.key(value, k).text;
            const RefKey key = ref_key_of(name);
            const bool link = is_link_key(name);
            const PdfValue& v = arena.value(value, k);
            keys.note(name, v);
            if (v.kind == ValueKind::reference) {
                scan.refs.push_back(ref_of(v, key, true, link));
            } else if (v.kind == ValueKind::array || v.kind == ValueKind::dictionary) {
                stack.push_back(Item{static_cast<std::uint32_t>(&v - &arena.at(0)), key, link});
            }
        }
        if (const PdfValue* type = keys.type; type && type->kind == ValueKind::name) {
            object.type = type_of(type->text);
            object.signature_dictionary = type->text == "Sig" || type->text == "DocTimeStamp";
        }
        if (const PdfValue* field_type = keys.field_type;
            field_type && field_type->kind == ValueKind::name) {
            object.signature_field = field_type->text == "Sig";
        }
        object.has_kids = keys.kids;
        const PdfValue* filter = keys.filter;
        object.has_filter = filter != nullptr;
        const bool named_filter = filter != nullptr && filter->kind == ValueKind::name;
        const PdfValue* crypt_filters = keys.crypt_filters;
        object.encryption_dictionary =
            (named_filter && filter->text == "Standard") ||
            (named_filter && keys.owner && keys.user) ||
            (crypt_filters != nullptr && crypt_filters->kind == ValueKind::dictionary);
        if (const PdfValue* r = keys.revision) {
            if (const auto revision = small_integer(*r, 255)) {
                object.revision = static_cast<std::uint8_t>(*revision);
            }
        }
        if (const PdfValue* count = keys.count; count && count->kind == ValueKind::integer) {
            object.count = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                count->integer, ObjectRecord::MIN_COUNT, ObjectRecord::MAX_COUNT));
        }
        object.inheritable |= keys.inheritable;
    } else if (value.kind == ValueKind::array) {
        stack.push_back(Item{index, RefKey::other, false});
    } else if (value.kind == ValueKind::reference) {
        scan.refs.push_back(ref_of(value, RefKey::other, true, false));
    }
    if (top_repeated) object.repeated_key = true;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const PdfValue& container = arena.at(item.value);
        const bool repeated =
            container.kind == ValueKind::dictionary && has_repeated_key(arena, container);
        if (repeated) object.repeated_key = true;
        const std::vector<bool> hidden =
            repeated ? hidden_pairs(arena, container) : std::vector<bool>();
        const bool dictionary = container.kind == ValueKind::dictionary;
        for (std::uint32_t k = 0; k < container.size; ++k) {
            if (repeated && hidden[k]) continue;
            const PdfValue& v =
                dictionary ? arena.value(container, k) : arena.element(container, k);
            const bool link =
                item.link || (dictionary && is_link_key(arena.key(container, k).text));
            if (v.kind == ValueKind::reference) {
                scan.refs.push_back(ref_of(v, item.key, false, link));
            } else if (v.kind == ValueKind::array || v.kind == ValueKind::dictionary) {
                stack.push_back(
                    Item{static_cast<std::uint32_t>(&v - &arena.at(0)), item.key, link});
            }
        }
    }
    object.set_refs_count(static_cast<std::uint32_t>(scan.refs.size() - object.refs_begin));
    // A value of very many containers (a hostile one may hold a million)
    // leaves no room behind that the thread keeps for the rest of its life.
    constexpr std::size_t KEPT_ITEMS = 4096;
    if (stack.capacity() > KEPT_ITEMS) std::vector<Item>().swap(stack);
}

namespace {

// A security handler's dictionary holds at most some sixteen keys (/Filter,
// /V, /R, /O, /U, /P, /CF, /StmF, ...); a dictionary read further than this
// without a trace of one is some other dictionary.
constexpr std::size_t MAX_HANDLER_PAIRS = 32;

// Whether "<<" follows, after white space. A "<" at the end of the view may
// go on past it: the reader then touches that end, so that its caller reads
// a larger view, as a value that runs past the end does.
bool at_dictionary_open(ValueReader& reader) {
    if (!reader.skip_space()) return false;
    if (reader.rest() == "<") {
        reader.set_position(reader.limit());
        reader.skip_space();
        return false;
    }
    return reader.rest().starts_with("<<");
}

// The pairs of a dictionary that does not read whole (cut off, or damaged
// further on), one at a time up to the first that does not read: whether
// they show a security handler's dictionary, by /Filter /Standard or a /CF
// of crypt filters (whose own value may be the part cut off). Its /O and /U
// may be lost with the rest, yet the file is encrypted all the same, and a
// copy without its /Encrypt would show every string and stream as noise.
bool begins_as_security_handler(ValueReader& reader, ValueArena& arena) {
    if (!at_dictionary_open(reader)) return false;
    reader.set_position(reader.position() + 2);
    for (std::size_t pair = 0; pair < MAX_HANDLER_PAIRS; ++pair) {
        const auto key = reader.read(arena);
        if (!key || arena.at(*key).kind != ValueKind::name) return false;
        const bool crypt_filters = arena.at(*key).text == "CF";
        const bool filter = arena.at(*key).text == "Filter";
        if (crypt_filters && at_dictionary_open(reader)) return true;
        const auto value = reader.read(arena);
        if (!value) return false;
        const PdfValue& v = arena.at(*value);
        if (filter && v.kind == ValueKind::name && v.text == "Standard") return true;
    }
    return false;
}

// The pairs of a dictionary that runs into the limit (the file cut inside
// it), each whose value reads whole before the cut: `visit(key, arena,
// value)`. A value that reaches the limit may have gone on past it ("3 0 R"
// cut after "3 0", a number cut short), so it is not visited. False when
// the dictionary stops short of the limit on bytes that do not read: that
// is damage inside it, not a cut. Each pair is read once, so that the
// reading stays linear in the dictionary's bytes.
template <typename Visit>
bool read_pairs_before_cut(ValueReader& reader, ValueArena& arena, Visit visit) {
    if (!at_dictionary_open(reader)) return false;
    reader.set_position(reader.position() + 2);
    for (;;) {
        bool hit_limit = false;
        const auto key = reader.read(arena, &hit_limit);
        if (!key || reader.touched_limit()) return hit_limit || reader.touched_limit();
        if (arena.at(*key).kind != ValueKind::name) return false;
        const std::string name(arena.at(*key).text);
        const auto value = reader.read(arena, &hit_limit);
        if (!value || reader.touched_limit()) return hit_limit || reader.touched_limit();
        visit(name, arena, arena.at(*value));
    }
}

// What one pair of a trailer dictionary gives the new trailer. Pairs are
// taken in order, so that a repeated key's last value counts, as readers
// take it.
void take_trailer_key(TrailerKeys& keys, std::string_view key, const ValueArena& arena,
                      const PdfValue& value) {
    const bool reference = value.kind == ValueKind::reference;
    if (key == "Root") {
        keys.root = reference ? std::optional(ref_of(value, RefKey::root, true)) : std::nullopt;
    } else if (key == "Info") {
        keys.info = reference ? std::optional(ref_of(value, RefKey::other, true)) : std::nullopt;
    } else if (key == "Encrypt") {
        keys.encrypt =
            reference ? std::optional(ref_of(value, RefKey::encrypt, true)) : std::nullopt;
        keys.encrypt_is_direct = value.kind == ValueKind::dictionary;
    } else if (key == "ID") {
        const bool two_strings = value.kind == ValueKind::array && value.size == 2 &&
                                 arena.element(value, 0).kind == ValueKind::string &&
                                 arena.element(value, 1).kind == ValueKind::string;
        keys.id = two_strings ? std::string(value.text) : std::string();
    }
}

constexpr std::string_view ENDSTREAM = "endstream";

// Thrown where a walk over one range of the input, read ahead of the walk
// before it, would need what only the walk in file order knows: the objects
// of other ranges, a budget spent across the file, bytes beyond its range.
// The range's results stop before the object, and the walk in file order
// reads on from there.
struct Unprovable {};
constexpr std::string_view TRAILER = "trailer";

// "endstream" at or after a position. Streams are met in file order, so one
// finder serves them all and keeps the searches linear in the data, however
// many streams lack an "endstream" of their own.
class EndstreamFinder {
public:
    explicit EndstreamFinder(const ByteSource& source) : window_(source) {}
    // A walk over one range of the input searches no further than `until`
    // (an "endstream" that begins before it is found): what lies beyond is
    // another range's to search, so that the searches of all ranges stay
    // linear in the data together.
    void search_until(std::uint64_t until) { until_ = until; }
    std::uint64_t next(std::uint64_t from) {
        if (searched_ && searched_from_ <= from && from <= found_) return found_;
        const std::uint64_t size = window_.size();
        const std::uint64_t to = until_ >= size - std::min<std::uint64_t>(size, ENDSTREAM.size())
                                     ? size
                                     : until_ + ENDSTREAM.size();
        const std::uint64_t found = find_bytes(window_, ENDSTREAM, from, to);
        if (found >= to && to < size) throw Unprovable{};
        searched_ = true;
        searched_from_ = from;
        found_ = found;
        return found_;
    }

private:
    ByteWindow window_;
    std::uint64_t until_ = std::numeric_limits<std::uint64_t>::max();
    bool searched_ = false;
    std::uint64_t searched_from_ = 0;
    std::uint64_t found_ = 0;
};

// A /Length object is found by its number, among the headers of that number
// from the last one back. A number defined more often than this is noise
// (stream data read as headers), not an object that holds a length.
constexpr std::size_t MAX_LENGTH_DEFINITIONS_TRIED = 8;

// Where the stray tokens after an object's value end.
enum class StrayEnd : std::uint8_t {
    endobj,       // at "endobj", taken
    next_header,  // at the limit: the next header, or the end of the data
    other,        // at a value or a word of the frame: damage
};

StrayEnd end_after_stray_tokens(ValueReader& reader) {
    while (reader.skip_stray_token()) {
    }
    if (reader.take_keyword(Keyword::endobj)) return StrayEnd::endobj;
    return reader.skip_space() ? StrayEnd::other : StrayEnd::next_header;
}

// The bytes of the input from one position to a limit, read as PDF syntax
// in the input's own positions. Each reading looks at a view that starts
// small and grows while the reading runs into its end short of the limit:
// the next header may lie far away, past a stream's data, while the value
// or keyword read takes a few bytes.
class Reading {
public:
    Reading(ByteWindow& window, std::uint64_t begin, std::uint64_t limit)
        : window_(window), begin_(begin), limit_(std::min(limit, window.size())) {}

    std::uint64_t position() const { return begin_ + pos_; }
    std::uint64_t limit() const { return limit_; }
    // The last reading ran into the end of a view that could grow no
    // further, short of the limit: what lies past it is not known.
    bool clipped() const { return clipped_; }

    // `read(reader)` on a reader at the position; the reader's position is
    // kept afterwards.
    template <typename Read>
    auto run(Read read) {
        // Over memory the whole view costs nothing.
        std::size_t length =
            window_.in_memory() ? piece_size(window_.capacity()) : piece_size(FIRST_VIEW);
        for (;;) {
            const std::uint64_t want = std::min(limit_, begin_ + pos_ + length);
            const std::string_view bytes = window_.view(begin_, want);
            ValueReader reader(bytes, pos_, bytes.size());
            auto result = read(reader);
            const bool at_limit = begin_ + bytes.size() >= limit_;
            const bool full = bytes.size() < want - begin_ || bytes.size() >= window_.capacity();
            if (!reader.touched_limit() || at_limit || full) {
                pos_ = reader.position();
                clipped_ = reader.touched_limit() && !at_limit;
                return result;
            }
            length *= 4;
        }
    }

private:
    // Most dictionaries and the keywords around them fit this.
    static constexpr std::size_t FIRST_VIEW = 4 * 1024;
    ByteWindow& window_;
    std::uint64_t begin_;
    std::uint64_t limit_;
    std::size_t pos_ = 0;
    bool clipped_ = false;
};

// A header candidate as the walk keeps it, in 8 bytes instead of 24: one
// is kept for every header in the file, and a file may hold tens of
// millions of headers that define nothing. Only where its number begins is
// kept; its number, generation and length are read again from the bytes
// there (read_header), which the walk reads next anyway.
struct CompactCandidate {
    std::uint64_t offset = 0;
};
static_assert(sizeof(CompactCandidate) == 8);

// The bytes a header spans: its number's first digit lies at most
// MAX_HEADER_BYTES before its "obj".
constexpr std::size_t MAX_HEADER_SPAN = MAX_HEADER_BYTES + 3;

// The header whose number begins at `offset`, read again from its bytes as
// the search read it: forward, the runs of digits and of white space end
// where the search's runs read backwards from "obj" began, since each run
// is maximal. Reads at most MAX_HEADER_SPAN bytes, and no candidate's bytes
// overlap another's, so reading each candidate once stays linear.
HeaderCandidate read_header(ByteWindow& window, std::uint64_t offset) {
    // Real headers ("8388607 65535 obj" at the most) fit in the first view:
    // asking a window for the whole span would make it read the file again
    // from the header whenever fewer than that many bytes are left in its
    // buffer, where the object after the header lies mostly inside it.
    constexpr std::size_t FIRST_VIEW = 32;
    for (const std::size_t span : {FIRST_VIEW, MAX_HEADER_SPAN}) {
        const std::string_view bytes = window.view(offset, offset + span);
        const std::size_t num_end = skip_forward(bytes, 0, is_digit);
        const std::size_t gen_start = skip_forward(bytes, num_end, is_pdf_space);
        const std::size_t gen_end = skip_forward(bytes, gen_start, is_digit);
        const std::size_t obj = skip_forward(bytes, gen_end, is_pdf_space);
        // A run that reaches the end of the view may go on past it.
        if (obj == bytes.size() && span < MAX_HEADER_SPAN) continue;
        const std::uint64_t generation = run_value(bytes.substr(gen_start, gen_end - gen_start));
        return {offset, run_value(bytes.substr(0, num_end)),
                generation > MAX_GENERATION ? 0 : static_cast<std::uint32_t>(generation),
                static_cast<std::uint32_t>(obj + 3)};
    }
    return {};
}

// The walk's candidates, in chunks of CHUNK: a single vector grown by
// doubling would hold them twice while it copies them, and how many there
// are is known only at the end of the search. The first chunk grows as a
// vector does, so that a file of fewer candidates takes no more than it
// needs; each further chunk is made whole at once and never moves.
class CandidateChunks {
public:
    void push_back(const CompactCandidate& candidate) {
        if (chunks_.empty() || chunks_.back().size() == CHUNK) {
            chunks_.emplace_back();
            if (chunks_.size() > 1) chunks_.back().reserve(CHUNK);
        }
        chunks_.back().push_back(candidate);
        ++size_;
    }
    std::size_t size() const { return size_; }
    const CompactCandidate& operator[](std::size_t i) const {
        return chunks_[i / CHUNK][i % CHUNK];
    }

private:
    // 4 Mi candidates, 32 MiB: what growing the first chunk copies stays
    // small beside the rest of a file of more, and each further chunk is
    // large enough for allocators to map it on its own, so that it goes
    // back to the system when the walk ends.
    static constexpr std::size_t CHUNK = std::size_t{1} << 22;
    std::vector<std::vector<CompactCandidate>> chunks_;
    std::size_t size_ = 0;
};

// The header candidates of the whole input, found once and then only read,
// by every walk over the input.
struct Headers {
    // In one pass; or, from `threads.from_size` on, in ranges of
    // `threads.header_range` bytes each searched on one of `pool` threads,
    // and joined in file order: the same candidates, as each header is read
    // from the same bytes in either.
    Headers(const ByteSource& source, const ScanThreads& threads, unsigned pool) {
        if (source.size < threads.from_size || pool < 2) {
            for_each_header_candidate(source, 0, source.size, SeenInPlace::yes,
                                      [this](const HeaderCandidate& c) { add(c); });
        } else {
            find_on_threads(source, std::max<std::uint64_t>(threads.header_range, 1), pool);
        }
    }
    CandidateChunks candidates;

private:
    // What the search of one range found.
    struct Found {
        std::vector<CompactCandidate> candidates;
        std::exception_ptr error;
    };
    static CompactCandidate compact(const HeaderCandidate& c) { return {c.offset}; }
    void add(const HeaderCandidate& c) { candidates.push_back(compact(c)); }
    void find_on_threads(const ByteSource& source, std::uint64_t range, unsigned threads);
};

void Headers::find_on_threads(const ByteSource& source, std::uint64_t range, unsigned threads) {
    const std::uint64_t ranges = (source.size + range - 1) / range;
    // Ranges searched ahead of the one being joined: each holds its
    // candidates in an array of its own until joined (at most 256 KiB for a
    // range of 256 KiB: a header takes 8 bytes at least, its candidate 8),
    // so that only a few may wait, and as few arrays are kept for reuse.
    const std::uint64_t ahead = 2 * std::uint64_t{threads};
    std::mutex mutex;
    std::condition_variable room;   // for a thread: a range to search
    std::condition_variable ready;  // for the join: the range it waits for
    std::vector<std::unique_ptr<Found>> found(static_cast<std::size_t>(ranges));
    // What a range joined leaves, ready for another: their arrays are kept
    // rather than made anew for each range.
    std::vector<std::unique_ptr<Found>> spare;
    std::uint64_t next = 0;    // the next range to search
    std::uint64_t joined = 0;  // ranges joined
    bool stop = false;
    const auto search = [&] {
        for (;;) {
            std::uint64_t k = 0;
            std::unique_ptr<Found> part;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= ranges || next < joined + ahead; });
                if (stop || next >= ranges) return;
                k = next++;
                if (!spare.empty()) {
                    part = std::move(spare.back());
                    spare.pop_back();
                }
            }
            try {
                if (part == nullptr) part = std::make_unique<Found>();
                for_each_header_candidate(
                    source, k * range, (k + 1) * range, SeenInPlace::no,
                    [&](const HeaderCandidate& c) { part->candidates.push_back(compact(c)); });
            } catch (...) {
                // An error of the source, or out of memory: the join throws
                // it where the search in one pass would have, in file order.
                if (part == nullptr) part = std::make_unique<Found>();
                part->error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            found[static_cast<std::size_t>(k)] = std::move(part);
            if (k == joined) ready.notify_one();
        }
    };
    // Stopped and joined however the join ends. Those started search every
    // range; with none, this thread searches in one pass.
    StoppingPool pool(mutex, room, stop);
    if (!pool.start(threads, search)) {
        for_each_header_candidate(source, 0, source.size, SeenInPlace::yes,
                                  [this](const HeaderCandidate& c) { add(c); });
        return;
    }
    for (std::uint64_t k = 0; k < ranges; ++k) {
        std::unique_ptr<Found> part;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return found[static_cast<std::size_t>(k)] != nullptr; });
            part = std::move(found[static_cast<std::size_t>(k)]);
            joined = k + 1;
        }
        room.notify_one();
        if (part->error) std::rethrow_exception(part->error);
        for (const CompactCandidate& c : part->candidates) candidates.push_back(c);
        part->candidates.clear();
        // Searched on other threads, whose reads do not tell it.
        if (source.read_through) source.read_through(std::min(source.size, (k + 1) * range));
        std::lock_guard lock(mutex);
        spare.push_back(std::move(part));
    }
}

// What a walk over one range of the candidates, read ahead on a thread of
// its own, hands to the walk in file order: the records of the objects it
// read from the range's first candidate on, up to where it stopped (the
// range's end, or an object that needs what only the walk in file order
// knows), and its state there.
struct RangeWalk {
    std::size_t first = 0;  // candidates [first, last)
    std::size_t last = 0;
    std::size_t stopped = 0;
    // Records, references, streams and trailers as the walk in file order
    // would add them, numbered from 0; each record with its candidate and
    // whether it holds nothing but that candidate's header, and every record
    // kept, even one that holds nothing (the walk in file order decides
    // which wait).
    ObjectScan scan;
    std::vector<std::uint32_t> from;
    std::vector<bool> only_header;
    std::uint64_t resume = 0;
    std::uint64_t gap = 0;
    // Junk between two of its objects, before any of its objects was
    // damaged: with none of its records kept before it, or with some.
    bool junk_before_records = false;
    bool junk_after_records = false;
    bool failed = false;  // stopped by an error of its own: read again in file order
};

class Walk {
public:
    Walk(const ByteSource& source, const Headers& headers, ObjectScan& scan)
        : size_(source.size),
          scan_(scan),
          candidates_(headers.candidates),
          values_(source),
          side_(source),
          lengths_window_(source),
          between_(source),
          trailers_window_(source),
          inflating_(source),
          endstreams_(source) {}

    void run();
    // The walk in file order, taking the walks of `ranges` (every candidate
    // in ranges of `range` candidates, in order) as they come, from threads
    // that read them ahead.
    void run_in_ranges(const ByteSource& source, const Headers& headers, std::size_t range,
                       unsigned threads);
    // Reads the range's objects, as a walk that meets its first candidate
    // does from there on, until it would need to know more.
    void read_ahead(RangeWalk& walk);

private:
    // The candidates [first, last), those the walk does not pass over: the
    // gap before each, then its object.
    void walk(std::size_t first, std::size_t last);
    void read_gap(std::size_t i);
    void finish_run();
    // Takes what a range's walk read, when the walk in file order stands
    // where the range's walk began: its first candidate.
    void take(RangeWalk& walk);
    // The first candidate at or after `pos`.
    std::size_t candidate_at_or_after(std::uint64_t pos) const;
    // The same, where every candidate before `from` lies before `pos`: the
    // next header after an object is most often the very next candidate,
    // found at once, where a search of a million took twenty steps.
    std::size_t candidate_at_or_after(std::uint64_t pos, std::size_t from) const;
    // Its offset (the data's size when there is none).
    std::uint64_t next_candidate_offset(std::uint64_t pos, std::size_t from) const;
    // Reads the object of candidate `i`; returns where its header ends.
    std::uint64_t read_object(std::size_t i);
    // Adds the record of the object just read from candidate `i`;
    // `only_header`: it holds nothing but the candidate's header, so that it
    // can be made again from the candidate alone.
    void keep(const ObjectRecord& record, std::size_t i, bool only_header);
    // The same, in its two parts: its cold record, if any, is in the scan
    // already.
    void keep(const ScannedObject& object, std::size_t i, bool only_header);
    // Puts the records still waiting in `waiting_` among the others, in
    // file order.
    void add_waiting();
    // Reads the stream of `object` (of candidate `candidate`), whose
    // dictionary has just been read and is followed by "stream" up to
    // `after_keyword`; returns where the scan goes on.
    std::uint64_t read_stream(std::uint64_t after_keyword, const PdfValue& dict,
                              ObjectRecord& object, std::size_t candidate);
    std::optional<std::uint64_t> resolve_length(std::uint64_t number);
    bool object_stands_between(std::uint64_t begin, std::uint64_t end);
    bool holds_junk(std::uint64_t begin, std::uint64_t end);
    bool cut_inside_endobj(std::uint64_t from);
    bool whole_before_cut(const PdfValue& value) const;
    bool inflates_whole(std::uint64_t begin, std::uint64_t end);
    // The first position at or after `pos` (before `end`) whose byte is not
    // in the class.
    template <typename Class>
    std::uint64_t skip(ByteWindow& window, std::uint64_t pos, std::uint64_t end, Class in_class);
    bool index_marker_in(std::uint64_t begin);
    void read_trailers(std::uint64_t begin, std::uint64_t end);
    void add_trailer(const ValueArena& arena, const PdfValue& dict, std::uint64_t offset);
    // The keys of a trailer or cross-reference stream dictionary at `begin`
    // that `limit` cuts off, as read_pairs_before_cut reads them; nothing
    // when the dictionary is damaged short of the limit. `xref_type`: the
    // pairs held /Type /XRef.
    std::optional<TrailerKeys> read_cut_trailer(std::uint64_t begin, std::uint64_t limit,
                                                std::uint64_t offset, bool* xref_type = nullptr);

    std::uint64_t size_;
    ObjectScan& scan_;
    const CandidateChunks& candidates_;
    // Reading one range ahead of the walk in file order: what needs more
    // than the range (a budget spent across the file, other objects, bytes
    // far beyond it) throws Unprovable; every record is kept, with its
    // candidate in `from_` and whether it holds only its header in
    // `only_header_`.
    bool ahead_ = false;
    std::vector<std::uint32_t>* from_ = nullptr;
    std::vector<bool>* only_header_ = nullptr;
    std::size_t kept_ = 0;  // records the walk in file order would have kept
    bool junk_before_records_ = false;
    bool junk_after_records_ = false;
    // After the last object read, or where the walk began.
    std::uint64_t gap_ = 0;
    // Each window serves one kind of reading, so that a view still in use
    // (the value just read, whose names and strings point into it) is never
    // overwritten by another.
    ByteWindow values_;
    ByteWindow side_;
    ByteWindow lengths_window_;
    ByteWindow between_;
    ByteWindow trailers_window_;
    ByteWindow inflating_;
    EndstreamFinder endstreams_;
    ValueArena arena_;
    ValueArena side_arena_;
    SummaryStack summary_;
    std::uint64_t resume_ = 0;
    // What checking compressed data may inflate in all: as for object
    // streams, it bounds the time a file of many small bombs can take.
    std::size_t inflate_budget_ = MAX_INFLATED_TOTAL;
    // Past a value that ran into the next header inside a string or comment
    // and, read again without that limit, still failed: no value starting
    // before this is read without the limit again, so that such reads never
    // overlap and the walk stays linear.
    std::uint64_t wide_read_until_ = 0;
    // The candidates in order of number (and of offset within one number),
    // made when a /Length first names an object: each numbered up to
    // MAX_OBJECT_NUMBER as one key, its number above its index; the others,
    // rare in real files, apart with their numbers. 8 bytes a candidate
    // beside its own 8: a search that read each number it passes again from
    // the bytes would read up to MAX_HEADER_SPAN bytes at each step.
    static constexpr int INDEX_BITS = 40;
    static constexpr std::uint64_t INDEX_MASK = (std::uint64_t{1} << INDEX_BITS) - 1;
    bool by_number_made_ = false;
    std::vector<std::uint64_t> by_number_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> big_by_number_;  // (number, index)
    std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> lengths_;
    // For each number up to MAX_OBJECT_NUMBER whose latest record holds
    // nothing, the candidate of that record, kept out of the scan until the
    // walk ends: a later record of the number drops it. In pages of
    // WAITING_PAGE numbers that exist only where such a record came: 4 bytes
    // a number of a page in use, at most 32 MiB however the numbers spread.
    static constexpr std::uint32_t NOT_WAITING = 0xFFFF'FFFF;
    static constexpr std::size_t WAITING_PAGE = 4096;
    std::vector<std::vector<std::uint32_t>> waiting_;
};

std::size_t Walk::candidate_at_or_after(std::uint64_t pos) const {
    return candidate_at_or_after(pos, 0);
}

std::size_t Walk::candidate_at_or_after(std::uint64_t pos, std::size_t from) const {
    const std::size_t size = candidates_.size();
    std::size_t first = std::min(from, size);
    // Steps that double from `from` on, until one reaches `pos`; then a
    // binary search of the last step.
    std::size_t step = 1;
    std::size_t count = 0;
    while (first < size && candidates_[first].offset < pos) {
        const std::size_t next = std::min(size, first + step);
        if (next == size || candidates_[next].offset >= pos) {
            count = next - first - 1;
            ++first;
            break;
        }
        first = next;
        step *= 2;
    }
    while (count > 0) {
        const std::size_t half = count / 2;
        if (candidates_[first + half].offset < pos) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

std::uint64_t Walk::next_candidate_offset(std::uint64_t pos, std::size_t from) const {
    const std::size_t i = candidate_at_or_after(pos, from);
    return i < candidates_.size() ? candidates_[i].offset : size_;
}

template <typename Class>
std::uint64_t Walk::skip(ByteWindow& window, std::uint64_t pos, std::uint64_t end, Class in_class) {
    end = std::min(end, size_);
    // Runs of blanks are short; they are read a few KiB at a time.
    const std::size_t piece = piece_size(4096);
    while (pos < end) {
        const std::string_view bytes = window.view(pos, std::min(end, pos + piece));
        const std::size_t run = skip_forward(bytes, 0, in_class);
        pos += run;
        if (run < bytes.size()) break;
    }
    return pos;
}

// Every producer ends a file with its index: "xref", "trailer" or "%%EOF".
bool Walk::index_marker_in(std::uint64_t begin) {
    static constexpr std::string_view MARKERS[] = {"xref", "trailer", "%%EOF"};
    // Pieces overlap by the longest marker's length less one.
    const std::size_t piece = piece_size(1024 * 1024);
    constexpr std::size_t OVERLAP = 6;
    for (std::uint64_t pos = begin; pos < size_; pos += piece) {
        const std::string_view bytes = side_.view(pos, std::min(size_, pos + piece + OVERLAP));
        for (const std::string_view marker : MARKERS) {
            if (bytes.find(marker) != std::string_view::npos) return true;
        }
    }
    return false;
}

void Walk::read_gap(std::size_t i) {
    read_trailers(gap_, candidates_[i].offset);
    if (!ahead_) {
        if (!scan_.objects.empty() && !scan_.damaged && holds_junk(gap_, candidates_[i].offset)) {
            scan_.damaged = true;
            scan_.other_damage = true;
        }
        return;
    }
    // Whether the records before the range hold anything, and whether one of
    // them was damaged, only the walk in file order knows: it decides by
    // what is noted here. Once one of the range's own objects is damaged (or
    // junk follows one of its kept records), the walk in file order is
    // damaged too, and looks at no further gap.
    if (!scan_.damaged && holds_junk(gap_, candidates_[i].offset)) {
        if (kept_ > 0) {
            junk_after_records_ = true;
            scan_.damaged = true;
        } else {
            junk_before_records_ = true;
        }
    }
}

void Walk::walk(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        if (candidates_[i].offset < resume_) continue;
        read_gap(i);
        const std::uint64_t header_end = read_object(i);
        gap_ = std::max<std::uint64_t>(resume_, header_end);
    }
}

void Walk::finish_run() {
    add_waiting();
    read_trailers(gap_, size_);
    // Every producer ends a file with its index: a file that ends right
    // after an object, with no table, trailer or end marker after it, was
    // cut off there, and what its objects refer to may be lost with the rest.
    if (!scan_.objects.empty() && !index_marker_in(std::min(gap_, size_))) {
        scan_.cut_off = true;
        scan_.damaged = true;
    }
}

void Walk::run() {
    // Each object comes from a candidate: growing the records by doubling
    // instead would hold them twice at the moment the last one is added.
    scan_.objects.reserve(candidates_.size());
    walk(0, candidates_.size());
    finish_run();
}

void Walk::read_ahead(RangeWalk& range) {
    ahead_ = true;
    from_ = &range.from;
    only_header_ = &range.only_header;
    endstreams_.search_until(range.last < candidates_.size() ? candidates_[range.last].offset
                                                             : size_);
    range.stopped = range.last;
    range.scan.objects.reserve(range.last - range.first);
    range.from.reserve(range.last - range.first);
    range.only_header.reserve(range.last - range.first);
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (candidates_[i].offset < resume_) continue;
        // Everything this object adds is taken back when it cannot be read
        // here: the walk in file order reads it, and goes on from there.
        const std::size_t objects = scan_.objects.size();
        const std::size_t colds = scan_.colds.size();
        const std::size_t refs = scan_.refs.size();
        const std::size_t streams = scan_.streams.size();
        const std::size_t trailers = scan_.trailers.size();
        const ObjectScan flags{{},
                               {},
                               {},
                               {},
                               {},
                               scan_.damaged,
                               scan_.cut_off,
                               scan_.too_large_object,
                               scan_.exceeded_bound,
                               scan_.other_damage};
        const std::uint64_t resume = resume_;
        const std::uint64_t gap = gap_;
        const std::size_t kept = kept_;
        const bool junk_before = junk_before_records_;
        const bool junk_after = junk_after_records_;
        try {
            if (i != range.first) read_gap(i);
            const std::uint64_t header_end = read_object(i);
            gap_ = std::max<std::uint64_t>(resume_, header_end);
        } catch (...) {
            // Unprovable, or an error of the source, which the walk in file
            // order meets again when it reads this object.
            scan_.objects.resize(objects);
            scan_.colds.resize(colds);
            range.from.resize(objects);
            range.only_header.resize(objects);
            scan_.refs.resize(refs);
            scan_.streams.resize(streams);
            scan_.trailers.resize(trailers);
            scan_.damaged = flags.damaged;
            scan_.cut_off = flags.cut_off;
            scan_.too_large_object = flags.too_large_object;
            scan_.exceeded_bound = flags.exceeded_bound;
            scan_.other_damage = flags.other_damage;
            resume_ = resume;
            gap_ = gap;
            kept_ = kept;
            junk_before_records_ = junk_before;
            junk_after_records_ = junk_after;
            range.stopped = i;
            break;
        }
    }
    range.resume = resume_;
    range.gap = gap_;
    range.junk_before_records = junk_before_records_;
    range.junk_after_records = junk_after_records_;
}

void Walk::take(RangeWalk& range) {
    const bool was_damaged = scan_.damaged;
    const bool had_records = !scan_.objects.empty();
    const auto refs = static_cast<std::uint32_t>(scan_.refs.size());
    const auto streams = static_cast<std::uint32_t>(scan_.streams.size());
    ObjectScan& taken = range.scan;
    // Each cold record there is one record's, which the scan keeps with it
    // (a record left out or replaced holds nothing, so it has none): they
    // join the scan's as they are, their places counted from its own.
    const auto colds = static_cast<std::uint32_t>(scan_.colds.size());
    // Grown by doubling, they would be copied over and over: the guess is
    // kept to one a candidate, untouched until used.
    make_room_by_guess(scan_.colds, scan_.colds.size() + taken.colds.size(), 0, range.last,
                       candidates_.size(), candidates_.size());
    for (ColdRecord& cold : taken.colds) {
        if (cold.refs_count != 0) cold.refs_begin += refs;
        if (cold.stream != NO_STREAM) cold.stream += streams;
    }
    scan_.colds.insert(scan_.colds.end(), taken.colds.begin(), taken.colds.end());
    for (ScannedObject& object : taken.objects) {
        if (object.cold != NO_COLD) object.cold += colds;
    }
    const std::size_t records = taken.objects.size();
    for (std::size_t r = 0; r < records;) {
        // Runs of records that keep() would add as they are, while none
        // waits: added at once.
        std::size_t end = r;
        if (waiting_.empty()) {
            while (end < records && !range.only_header[end] &&
                   taken.objects[end].number <= MAX_OBJECT_NUMBER &&
                   range.from[end] < NOT_WAITING) {
                ++end;
            }
        }
        if (end == r) {
            keep(taken.objects[r], range.from[r], range.only_header[r]);
            ++r;
            continue;
        }
        scan_.objects.insert(scan_.objects.end(),
                             taken.objects.begin() + static_cast<std::ptrdiff_t>(r),
                             taken.objects.begin() + static_cast<std::ptrdiff_t>(end));
        r = end;
    }
    // The guesses are kept to four references and one stream a number: room
    // of some 500 MiB at most, untouched until used.
    make_room_by_guess(scan_.refs, scan_.refs.size() + taken.refs.size(), 0, range.last,
                       candidates_.size(), MAX_OBJECT_NUMBER * 4);
    make_room_by_guess(scan_.streams, scan_.streams.size() + taken.streams.size(), 0, range.last,
                       candidates_.size(), MAX_OBJECT_NUMBER);
    scan_.refs.insert(scan_.refs.end(), taken.refs.begin(), taken.refs.end());
    scan_.streams.insert(scan_.streams.end(), taken.streams.begin(), taken.streams.end());
    for (TrailerKeys& keys : taken.trailers) scan_.trailers.push_back(std::move(keys));
    if (!was_damaged && (range.junk_after_records || (range.junk_before_records && had_records))) {
        scan_.damaged = true;
        scan_.other_damage = true;
    }
    scan_.damaged = scan_.damaged || taken.damaged;
    scan_.cut_off = scan_.cut_off || taken.cut_off;
    scan_.other_damage = scan_.other_damage || taken.other_damage;
    if (scan_.too_large_object == 0 && taken.too_large_object != 0) {
        scan_.too_large_object = taken.too_large_object;
        scan_.exceeded_bound = taken.exceeded_bound;
    }
    resume_ = range.resume;
    gap_ = range.gap;
}

namespace {

// A header after which nothing read: no value, so no references, stream,
// type or trace of any kind, and not whole.
bool holds_nothing(const ObjectRecord& object) {
    return !object.complete && !object.packed && object.kind == ValueKind::null &&
           object.type == ObjectType::none && object.value_begin == 0 && object.value_end == 0 &&
           object.refs_count() == 0 && object.stream == NO_STREAM && object.count == -1 &&
           object.revision == 0 && object.inheritable == 0 && !object.has_kids &&
           !object.encryption_dictionary && !object.has_filter && !object.ends_without_endobj &&
           !object.repeated_key && !object.stray_tokens && !object.signature_dictionary &&
           !object.signature_field;
}

// Nothing but the header that ends at `header_end`: a record that the walk
// makes again from its candidate alone.
bool holds_only_header(const ObjectRecord& object, std::uint64_t header_end) {
    return holds_nothing(object) && object.refs_begin == 0 && object.end_or_place == header_end;
}

}  // namespace

void Walk::keep(const ObjectRecord& record, std::size_t i, bool only_header) {
    // A record that holds only its header, the one kind that keep() may
    // leave out, has no cold record to lose.
    keep(scan_.encoded(record), i, only_header);
}

void Walk::keep(const ScannedObject& object, std::size_t i, bool only_header) {
    if (ahead_) {
        if (object.number > MAX_OBJECT_NUMBER || i >= NOT_WAITING || !only_header) ++kept_;
        scan_.objects.push_back(object);
        from_->push_back(static_cast<std::uint32_t>(i));
        only_header_->push_back(only_header);
        return;
    }
    // A record that holds nothing is left out when a later record of its
    // number follows: a later definition of a number always wins over an
    // earlier one that is not whole, so the earlier one is never the
    // number's definition, and every later step reads only a number's
    // definition, whole objects, or records with something in them
    // (references, a stream, a type, a trace of a security handler or a
    // signature). A file of millions of repeats of headers, which define no
    // object, then keeps one record for each number instead of one for
    // each header. Such a record waits, as its candidate, until the walk
    // ends or its number comes again; one numbered above the bound is only
    // replaced by a record of its number right after it.
    if (object.number > MAX_OBJECT_NUMBER || i >= NOT_WAITING) {
        if (!scan_.objects.empty() && scan_.objects.back().number == object.number &&
            holds_nothing(scan_.record(scan_.objects.back()))) {
            // Holding nothing, it has no cold record to leave unused.
            scan_.objects.back() = object;
            return;
        }
        scan_.objects.push_back(object);
        return;
    }
    const auto number = static_cast<std::size_t>(object.number);
    const std::size_t page = number / WAITING_PAGE;
    if (page < waiting_.size() && !waiting_[page].empty()) {
        waiting_[page][number % WAITING_PAGE] = NOT_WAITING;
    }
    // Rebuilt from its candidate when it is added: nothing but its header.
    if (only_header) {
        if (page >= waiting_.size()) waiting_.resize(page + 1);
        if (waiting_[page].empty()) waiting_[page].assign(WAITING_PAGE, NOT_WAITING);
        waiting_[page][number % WAITING_PAGE] = static_cast<std::uint32_t>(i);
        return;
    }
    scan_.objects.push_back(object);
}

void Walk::add_waiting() {
    std::vector<std::uint32_t> waiting;
    for (const std::vector<std::uint32_t>& page : waiting_) {
        for (const std::uint32_t i : page) {
            if (i != NOT_WAITING) waiting.push_back(i);
        }
    }
    waiting_ = {};
    if (waiting.empty()) return;
    std::sort(waiting.begin(), waiting.end());
    // Merged from the back, in place: each candidate gave at most one
    // record, so the room reserved for the records holds them all.
    ScannedObjects& objects = scan_.objects;
    std::size_t from = objects.size();
    objects.resize(objects.size() + waiting.size());
    std::size_t to = objects.size();
    for (std::size_t w = waiting.size(); w > 0;) {
        const std::uint64_t offset = candidates_[waiting[w - 1]].offset;
        if (from > 0 && objects[from - 1].offset() > offset) {
            objects[--to] = objects[--from];
            continue;
        }
        const HeaderCandidate header = read_header(values_, offset);
        ObjectRecord object;
        object.number = ObjectRecord::record_number(header.number);
        object.generation = static_cast<std::uint16_t>(header.generation);
        object.offset = header.offset;
        object.end_or_place = header.end();
        // A header alone needs no cold record.
        objects[--to] = hot_part(object, NO_COLD);
        --w;
    }
}

std::uint64_t Walk::read_object(std::size_t i) {
    const HeaderCandidate header = read_header(values_, candidates_[i].offset);
    ObjectRecord object;
    object.number = ObjectRecord::record_number(header.number);
    object.generation = static_cast<std::uint16_t>(header.generation);
    object.offset = header.offset;
    const std::uint64_t limit = i + 1 < candidates_.size() ? candidates_[i + 1].offset : size_;
    resume_ = header.end();

    std::optional<Reading> reading;
    reading.emplace(values_, header.end(), limit);
    bool hit_limit = false;
    std::size_t exceeded_bound = 0;
    std::size_t passed_over = 0;
    const auto read_value = [&](ValueReader& reader) {
        reader.pass_over_stray_values();
        auto read = reader.read(arena_, &hit_limit);
        exceeded_bound = reader.exceeded_bound();
        passed_over = reader.passed_over();
        return read;
    };
    auto value = reading->run(read_value);
    std::uint64_t value_end = reading->position();
    // A view clipped short of its limit tells nothing of what lies past it.
    const bool clipped = reading->clipped();
    if (!value && hit_limit && limit < size_ && (ahead_ || header.end() >= wide_read_until_) &&
        Reading(side_, header.end(), limit).run([](ValueReader& r) { return r.skip_space(); })) {
        // How far such reads already went is the walk in file order's to
        // know, and this one may read to the end of the input.
        if (ahead_) throw Unprovable{};
        // A value begun before the next header ran into it: a string that
        // holds "N G obj" as text. Read past it; the value must then end
        // beyond that header, or it is none of this object's.
        const std::uint64_t narrow_end = value_end;
        reading.emplace(values_, header.end(), size_);
        value = reading->run(read_value);
        const std::uint64_t wide_end = reading->position();
        if (value && wide_end > limit) {
            value_end = wide_end;
        } else {
            value.reset();
            wide_read_until_ = std::max(wide_end, header.end() + 1);
        }
        if (!value) value_end = narrow_end;
    }
    const auto finish = [&](bool complete, std::uint64_t end) {
        object.complete = complete;
        object.end_or_place = end;
        if (!complete) {
            scan_.damaged = true;
            scan_.other_damage = true;
            if (end >= size_ || value_end >= size_) scan_.cut_off = true;
        }
        keep(object, i, holds_only_header(object, header.end()));
        return header.end();
    };
    if (!value) {
        // "N G obj endobj" holds null.
        Reading empty(side_, header.end(), limit);
        if (empty.run([](ValueReader& r) { return r.take_keyword(Keyword::endobj); })) {
            resume_ = empty.position();
            return finish(true, resume_);
        }
        if (exceeded_bound != 0) {
            // Whole, maybe, but larger than this program reads: no cut, and
            // its note says so.
            if (scan_.too_large_object == 0) {
                scan_.too_large_object = object.number;
                scan_.exceeded_bound = exceeded_bound;
            }
            scan_.damaged = true;
            object.complete = false;
            object.end_or_place = header.end();
            keep(object, i, holds_only_header(object, header.end()));
            return header.end();
        }
        if (hit_limit && !clipped && limit >= size_) scan_.cut_off = true;
        object.encryption_dictionary =
            Reading(side_, header.end(), limit).run([&](ValueReader& reader) {
                return begins_as_security_handler(reader, side_arena_);
            });
        // A cross-reference stream cut off inside its dictionary still
        // names the root, the encryption and /ID, when their pairs came
        // before the cut.
        bool xref = false;
        if (hit_limit) {
            if (auto keys = read_cut_trailer(header.end(), limit, header.offset, &xref);
                keys && xref) {
                object.type = ObjectType::xref;
                scan_.trailers.push_back(std::move(*keys));
            }
        }
        return finish(false, header.end());
    }
    const PdfValue& root = arena_.at(*value);
    summarize_value(arena_, *value, object, scan_, summary_);
    object.value_begin = header.end();
    object.value_end = value_end;
    if (passed_over > 0) object.stray_tokens = true;
    // A cross-reference stream's dictionary is a trailer as well.
    if (object.type == ObjectType::xref && root.kind == ValueKind::dictionary) {
        add_trailer(arena_, root, header.offset);
    }
    resume_ = value_end;
    // What follows the value is read through another window: the value's
    // names and strings still point into this one.
    Reading after(side_, value_end, next_candidate_offset(value_end, i + 1));
    const auto take = [&](Keyword keyword) {
        return after.run([keyword](ValueReader& r) { return r.take_keyword(keyword); });
    };
    switch (after.run([](ValueReader& r) { return r.peek_keyword(); })) {
        case Keyword::endobj:
            take(Keyword::endobj);
            resume_ = after.position();
            return finish(true, resume_);
        case Keyword::stream:
            if (root.kind == ValueKind::dictionary) {
                take(Keyword::stream);
                resume_ = read_stream(after.position(), root, object, i);
                return finish(object.complete, resume_);
            }
            return finish(false, resume_);
        case Keyword::none:
            if (after.clipped()) return finish(false, resume_);
            // The next header follows at once: taken as the end of this one.
            // So is the end of the input, after a value that shows it is
            // whole, as readers take the last object of a file cut off in
            // its last keyword.
            if (!after.run([](ValueReader& r) { return r.skip_space(); })) {
                object.ends_without_endobj = true;
                return finish(after.limit() < size_ || whole_before_cut(root), resume_);
            }
            break;
        case Keyword::other:
            // The end of the input cut "endobj" short ("e", "end", "endob").
            if (after.limit() >= size_ && cut_inside_endobj(after.position())) {
                object.ends_without_endobj = true;
                return finish(whole_before_cut(root), resume_);
            }
            break;
        default:
            break;
    }
    // Stray tokens after the value, then "endobj" or the next header:
    // readers take the value as it read, and warn. Only after an array or a
    // dictionary, whose end shows that the value is whole: a name or a
    // number with stray bytes after it is what is left of a dictionary
    // whose beginning was overwritten. Stray tokens are no values, so they
    // never hold what an object whose header was overwritten leaves (a
    // dictionary, a stream): such bytes keep the object damaged.
    if (root.kind != ValueKind::dictionary && root.kind != ValueKind::array) {
        return finish(false, resume_);
    }
    const StrayEnd end = after.run(end_after_stray_tokens);
    // A view clipped short of its limit tells nothing of what lies past it.
    if (after.clipped()) return finish(false, resume_);
    switch (end) {
        case StrayEnd::endobj:
            object.stray_tokens = true;
            resume_ = after.position();
            return finish(true, resume_);
        case StrayEnd::next_header:
            if (after.limit() >= size_) return finish(false, resume_);
            object.stray_tokens = true;
            object.ends_without_endobj = true;
            resume_ = after.position();
            return finish(true, resume_);
        case StrayEnd::other:
            break;
    }
    return finish(false, resume_);
}

std::uint64_t Walk::read_stream(std::uint64_t after_keyword, const PdfValue& dict,
                                ObjectRecord& object, std::size_t candidate) {
    StreamExtent extent;
    // "stream" ends its line with CR LF or LF; a lone CR, or blanks before
    // the line end, are taken too, as readers take them.
    std::uint64_t pos =
        skip(side_, after_keyword, size_, [](unsigned char c) { return c == ' ' || c == '\t'; });
    if (pos < size_ && side_.at(pos) == '\r') ++pos;
    if (pos < size_ && side_.at(pos) == '\n') ++pos;
    extent.data_begin = pos;
    if (const PdfValue* n = arena_.find(dict, "N"); n && n->kind == ValueKind::integer) {
        if (const PdfValue* first = arena_.find(dict, "First");
            first && first->kind == ValueKind::integer && n->integer >= 0 && first->integer >= 0) {
            extent.count = static_cast<std::uint64_t>(n->integer);
            extent.first = static_cast<std::uint64_t>(first->integer);
            extent.has_count_and_first = true;
        }
    }
    extent.filter = filter_of(arena_, arena_.find(dict, "Filter"));
    extent.decode_parms = arena_.find(dict, "DecodeParms") != nullptr;

    std::optional<std::uint64_t> length;
    if (const PdfValue* l = arena_.find(dict, "Length")) {
        if (l->kind == ValueKind::integer && l->integer >= 0) {
            length = static_cast<std::uint64_t>(l->integer);
        } else if (l->kind == ValueKind::reference && l->integer >= 0) {
            length = resolve_length(static_cast<std::uint64_t>(l->integer));
        }
    }
    std::uint64_t endstream = size_;
    const std::uint64_t begin = extent.data_begin;
    if (length && *length <= size_ - begin) {
        const std::uint64_t after = skip(side_, begin + *length, size_, is_pdf_space);
        if (side_.view(after, after + ENDSTREAM.size()) == ENDSTREAM) {
            extent.data_end = begin + *length;
            extent.length_matches = true;
            endstream = after;
        }
    }
    if (!extent.length_matches) {
        // The first "endstream" ends the data, unless an object that reads
        // whole stands before it: then the stream itself is cut off, and the
        // scan goes on from its dictionary.
        const std::uint64_t found = endstreams_.next(begin);
        if (found < size_ && !object_stands_between(begin, found)) {
            std::uint64_t end = found;
            if (end > begin && side_.at(end - 1) == '\n') --end;
            if (end > begin && side_.at(end - 1) == '\r') --end;
            extent.data_end = end;
            endstream = found;
        }
    }
    if (endstream >= size_) {
        extent.data_end = size_;
        object.stream = static_cast<std::uint32_t>(scan_.streams.size());
        scan_.streams.push_back(extent);
        object.complete = false;
        // No "endstream" anywhere after it: the data run into the end of the file.
        if (endstreams_.next(begin) >= size_) scan_.cut_off = true;
        return begin;
    }
    extent.confirmed = true;
    // Data whose end was found only by searching may have lost or gained
    // bytes, not just their /Length; compressed data tell which.
    bool sound = true;
    if (!extent.length_matches && extent.filter == StreamFilter::flate) {
        sound = inflates_whole(extent.data_begin, extent.data_end);
    }
    object.stream = static_cast<std::uint32_t>(scan_.streams.size());
    scan_.streams.push_back(extent);
    const std::uint64_t after = endstream + ENDSTREAM.size();
    Reading tail(side_, after, next_candidate_offset(after, candidate + 1));
    if (tail.run([](ValueReader& r) { return r.take_keyword(Keyword::endobj); })) {
        object.complete = sound;
        return tail.position();
    }
    // The next header at once counts as the end; anything else is damage.
    object.complete = sound && !tail.clipped() &&
                      !tail.run([](ValueReader& r) { return r.skip_space(); }) && !tail.clipped() &&
                      tail.limit() < size_;
    object.ends_without_endobj = true;
    return tail.position();
}

bool Walk::inflates_whole(std::uint64_t begin, std::uint64_t end) {
    // The budget is spent across the file, in file order.
    if (ahead_) throw Unprovable{};
    return detail::inflates_whole(CompressedRange{inflating_, begin, end}, inflate_budget_);
}

std::optional<std::uint64_t> Walk::resolve_length(std::uint64_t number) {
    // Reads other objects, wherever they lie, and sorts all candidates.
    if (ahead_) throw Unprovable{};
    if (const auto known = lengths_.find(number); known != lengths_.end()) return known->second;
    // Each candidate's number read once, in file order. An index fits its
    // bits: a candidate takes 8 bytes here and a header 8 of the input, and
    // 2^40 of them would be 8 TiB of each.
    static_assert(MAX_OBJECT_NUMBER < (std::uint64_t{1} << (64 - INDEX_BITS)));
    if (!by_number_made_) {
        by_number_.clear();
        big_by_number_.clear();
        by_number_.reserve(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const std::uint64_t n = read_header(lengths_window_, candidates_[i].offset).number;
            if (n <= MAX_OBJECT_NUMBER) {
                by_number_.push_back(n << INDEX_BITS | i);
            } else {
                big_by_number_.emplace_back(n, i);
            }
        }
        std::sort(by_number_.begin(), by_number_.end());
        std::sort(big_by_number_.begin(), big_by_number_.end());
        by_number_made_ = true;
    }
    // The candidates of the number from the last one back, as many as are
    // tried.
    std::size_t of_number[MAX_LENGTH_DEFINITIONS_TRIED];
    std::size_t count = 0;
    if (number <= MAX_OBJECT_NUMBER) {
        const auto first =
            std::lower_bound(by_number_.begin(), by_number_.end(), number << INDEX_BITS);
        auto it = std::upper_bound(first, by_number_.end(), number << INDEX_BITS | INDEX_MASK);
        while (it != first && count < MAX_LENGTH_DEFINITIONS_TRIED) {
            of_number[count++] = static_cast<std::size_t>(*--it & INDEX_MASK);
        }
    } else {
        using Big = std::pair<std::uint64_t, std::uint64_t>;
        const auto first =
            std::lower_bound(big_by_number_.begin(), big_by_number_.end(), Big{number, 0});
        auto it = std::upper_bound(first, big_by_number_.end(),
                                   Big{number, std::numeric_limits<std::uint64_t>::max()});
        while (it != first && count < MAX_LENGTH_DEFINITIONS_TRIED) {
            of_number[count++] = static_cast<std::size_t>((--it)->second);
        }
    }
    std::optional<std::uint64_t> length;
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t i = of_number[tried];
        const std::uint64_t limit = i + 1 < candidates_.size() ? candidates_[i + 1].offset : size_;
        Reading reading(lengths_window_, read_header(lengths_window_, candidates_[i].offset).end(),
                        limit);
        const auto value = reading.run([&](ValueReader& r) { return r.read(side_arena_); });
        if (!value) continue;
        const PdfValue& v = side_arena_.at(*value);
        if (v.kind != ValueKind::integer || v.integer < 0) continue;
        // The integer must end its object: "endobj", or nothing before the
        // next header.
        const auto ends_object = [](ValueReader& r) {
            return r.peek_keyword() == Keyword::endobj || !r.skip_space();
        };
        if (!reading.run(ends_object) || reading.clipped()) continue;
        length = static_cast<std::uint64_t>(v.integer);
        break;
    }
    lengths_.emplace(number, length);
    return length;
}

bool Walk::object_stands_between(std::uint64_t begin, std::uint64_t end) {
    for (std::size_t i = candidate_at_or_after(begin);
         i < candidates_.size() && candidates_[i].offset < end; ++i) {
        const std::uint64_t limit = std::min<std::uint64_t>(
            end, i + 1 < candidates_.size() ? candidates_[i + 1].offset : end);
        Reading reading(between_, read_header(between_, candidates_[i].offset).end(), limit);
        const auto value = reading.run([&](ValueReader& r) {
            r.pass_over_stray_values();
            return r.read(side_arena_);
        });
        if (!value) continue;
        const Keyword next = reading.run([](ValueReader& r) { return r.peek_keyword(); });
        if (next == Keyword::endobj || next == Keyword::stream) return true;
        // Stray tokens and "endobj" after an array or a dictionary end an
        // object as they do where the walk reads it.
        const ValueKind kind = side_arena_.at(*value).kind;
        if ((kind == ValueKind::dictionary || kind == ValueKind::array) &&
            reading.run(end_after_stray_tokens) == StrayEnd::endobj) {
            return true;
        }
    }
    return false;
}

// The input ends at `from` or a few bytes on, inside "endobj": all that
// follows is its beginning ("e", "end", "endob").
bool Walk::cut_inside_endobj(std::uint64_t from) {
    constexpr std::string_view ENDOBJ = "endobj";
    return size_ - from < ENDOBJ.size() && ENDOBJ.starts_with(side_.view(from, size_));
}

// Whether a value that the end of the input follows read whole: an array or
// a dictionary, whose closing delimiter shows it, but not a stream's
// dictionary, whose data went with the cut, nor a number or a name, which
// may have lost digits or letters.
bool Walk::whole_before_cut(const PdfValue& value) const {
    if (value.kind == ValueKind::array) return true;
    return value.kind == ValueKind::dictionary && arena_.find(value, "Length") == nullptr;
}

// Between two objects a producer writes white space, comments, a
// cross-reference table, a trailer and "startxref": anything else there is
// what is left of an object whose header was overwritten, and what the
// objects refer to may be lost with it. Stops at the first such byte, so
// that every gap is looked at once at most.
bool Walk::holds_junk(std::uint64_t begin, std::uint64_t end) {
    constexpr std::string_view XREF = "xref";
    constexpr std::string_view STARTXREF = "startxref";
    const auto starts = [&](std::uint64_t at, std::string_view word) {
        return end - at >= word.size() && side_.view(at, at + word.size()) == word;
    };
    std::uint64_t at = begin;
    while (at < end) {
        const unsigned char c = side_.at(at);
        if (is_pdf_space(c)) {
            ++at;
        } else if (c == '%') {
            while (at < end && side_.at(at) != '\n' && side_.at(at) != '\r') ++at;
        } else if (starts(at, STARTXREF) || starts(at, XREF)) {
            // The table's rows and the offset: digits, 'f' and 'n'.
            at += starts(at, STARTXREF) ? STARTXREF.size() : XREF.size();
            while (at < end) {
                const unsigned char d = side_.at(at);
                if (!is_pdf_space(d) && !is_digit(d) && d != 'f' && d != 'n') break;
                ++at;
            }
        } else if (starts(at, TRAILER)) {
            Reading reading(side_, at + TRAILER.size(), end);
            if (!reading.run([&](ValueReader& r) { return r.read(side_arena_); })) return true;
            at = reading.position();
        } else {
            return true;
        }
    }
    return false;
}

void Walk::read_trailers(std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t offset = find_bytes(trailers_window_, TRAILER, begin, end); offset < end;
         offset = find_bytes(trailers_window_, TRAILER, offset + 1, end)) {
        if (offset > 0 && is_pdf_regular(side_.at(offset - 1))) continue;
        Reading reading(side_, offset + TRAILER.size(), end);
        bool hit_limit = false;
        const auto value =
            reading.run([&](ValueReader& r) { return r.read(side_arena_, &hit_limit); });
        if (!value && hit_limit) {
            if (auto keys = read_cut_trailer(offset + TRAILER.size(), end, offset)) {
                scan_.trailers.push_back(std::move(*keys));
            }
        }
        if (!value || side_arena_.at(*value).kind != ValueKind::dictionary) continue;
        add_trailer(side_arena_, side_arena_.at(*value), offset);
    }
}

void Walk::add_trailer(const ValueArena& arena, const PdfValue& dict, std::uint64_t offset) {
    TrailerKeys keys;
    keys.offset = offset;
    for (std::uint32_t k = 0; k < dict.size; ++k) {
        take_trailer_key(keys, arena.key(dict, k).text, arena, arena.value(dict, k));
    }
    scan_.trailers.push_back(keys);
}

std::optional<TrailerKeys> Walk::read_cut_trailer(std::uint64_t begin, std::uint64_t limit,
                                                  std::uint64_t offset, bool* xref_type) {
    TrailerKeys keys;
    bool xref = false;
    const bool cut = Reading(side_, begin, limit).run([&](ValueReader& reader) {
        // Read again from the start when the view grows.
        keys = TrailerKeys{};
        xref = false;
        return read_pairs_before_cut(
            reader, side_arena_,
            [&](const std::string& key, const ValueArena& arena, const PdfValue& value) {
                take_trailer_key(keys, key, arena, value);
                if (key == "Type") xref = value.kind == ValueKind::name && value.text == "XRef";
            });
    });
    if (!cut) return std::nullopt;
    keys.offset = offset;
    if (xref_type != nullptr) *xref_type = xref;
    return keys;
}

void Walk::run_in_ranges(const ByteSource& source, const Headers& headers, std::size_t range,
                         unsigned threads) {
    scan_.objects.reserve(candidates_.size());
    const std::size_t count = candidates_.size();
    const std::size_t ranges = (count + range - 1) / range;
    // Ranges read ahead of the one being taken: every range read and not yet
    // taken holds its records twice over (in its own arrays, then in the
    // scan's), so that only a few may wait, whatever the file.
    const std::size_t ahead = 2 * std::size_t{threads};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<RangeWalk>> walks(ranges);
    std::size_t next = 0;   // the next range to read ahead
    std::size_t taken = 0;  // ranges taken
    bool stop = false;
    const auto read = [&] {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= ranges || next < taken + ahead; });
                if (stop || next >= ranges) return;
                k = next++;
            }
            auto walk = std::make_unique<RangeWalk>();
            walk->first = k * range;
            walk->last = std::min(count, walk->first + range);
            try {
                Walk(source, headers, walk->scan).read_ahead(*walk);
            } catch (...) {
                // Out of memory, say: read again in file order.
                walk->failed = true;
            }
            std::lock_guard lock(mutex);
            walks[k] = std::move(walk);
            changed.notify_all();
        }
    };
    // Stopped and joined however the walk in file order ends: an error of
    // the source is thrown from it, in file order. Those started read every
    // range; with none, this walk reads them all itself.
    StoppingPool pool(mutex, changed, stop);
    if (!pool.start(threads, read)) {
        this->walk(0, count);
        finish_run();
        return;
    }
    for (std::size_t k = 0; k < ranges; ++k) {
        std::unique_ptr<RangeWalk> walk;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return walks[k] != nullptr; });
            walk = std::move(walks[k]);
            taken = k + 1;
        }
        changed.notify_all();
        const std::size_t first = walk->first;
        std::size_t from = first;
        // The range's walk began at its first candidate with nothing read
        // before: it is this walk from there on when this walk reads that
        // candidate too (no object before it reaches over it).
        if (!walk->failed && walk->stopped > first && candidates_[first].offset >= resume_) {
            read_gap(first);
            take(*walk);
            from = walk->stopped;
        }
        const std::size_t last = walk->last;
        walk.reset();
        this->walk(from, last);
    }
    finish_run();
}

// The threads that read ahead: one for each processor the process may run
// on but the one the walk in file order keeps busy (at least two, as
// before), up to MAX_SCAN_THREADS. Bound to five processors, a million small
// objects were scanned in 230 ms on four such threads, in 250 on five and in
// 350 on eight: each thread more than the processors can run makes the walk
// in file order wait for the range it needs next.
unsigned pool_size(const ByteSource& source, const ScanThreads& threads) {
    if (threads.threads != 0) return std::min(threads.threads, MAX_SCAN_THREADS);
    const unsigned processors =
        source.processors != 0 ? source.processors : std::thread::hardware_concurrency();
    if (processors < 2) return 1;
    return std::clamp(processors - 1, 2u, MAX_SCAN_THREADS);
}

}  // namespace

ObjectScan scan_objects(const ByteSource& source, const ScanThreads& threads) {
    ObjectScan scan;
    const std::size_t range = std::max<std::size_t>(threads.range, 1);
    const unsigned pool = pool_size(source, threads);
    const Headers headers(source, threads, pool);
    Walk walk(source, headers, scan);
    if (source.size < threads.from_size || pool < 2 || headers.candidates.size() <= range) {
        walk.run();
    } else {
        walk.run_in_ranges(source, headers, range, pool);
    }
    return scan;
}

std::vector<HeaderCandidate> find_header_candidates(const ByteSource& source,
                                                    const ScanThreads& threads) {
    const Headers headers(source, threads, pool_size(source, threads));
    // Read again from their bytes, as the walk reads them.
    ByteWindow window(source);
    std::vector<HeaderCandidate> found;
    found.reserve(headers.candidates.size());
    for (std::size_t i = 0; i < headers.candidates.size(); ++i) {
        found.push_back(read_header(window, headers.candidates[i].offset));
    }
    return found;
}

ObjectScan scan_objects(const ByteSource& source) { return scan_objects(source, ScanThreads{}); }

ObjectScan scan_objects(std::string_view data) { return scan_objects(memory_source(data)); }

}  // namespace nelvo::detail
