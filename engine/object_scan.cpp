#include "object_scan.h"

#include "byte_rules.h"
#include "object_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace nelvo::detail {

namespace {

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

std::uint64_t number_value(std::string_view digits) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return max;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<HeaderCandidate> find_header_candidates(std::string_view data) {
    std::vector<HeaderCandidate> candidates;
    // A header ends in "obj"; "bj" is rare in binary stream data and in
    // text, so the scan jumps from one candidate to the next. Each candidate
    // is then read backwards: white space, generation digits, white space,
    // number digits. The runs are maximal, which makes the match the same as
    // a forward scan that tries every offset, and the runs read back from
    // different candidates never overlap, so the whole scan stays linear.
    for_each_pair(data, 2, 'b', 'j', [&](std::size_t j) {
        if (data[j - 2] != 'o') return;
        if (j + 1 < data.size() && is_pdf_regular(static_cast<unsigned char>(data[j + 1]))) return;
        const std::size_t obj = j - 2;
        const std::size_t gen_end = skip_backward(data, obj, is_pdf_space);
        if (gen_end == obj) return;
        const std::size_t gen_start = skip_backward(data, gen_end, is_digit);
        if (gen_start == gen_end) return;
        const std::size_t num_end = skip_backward(data, gen_start, is_pdf_space);
        if (num_end == gen_start) return;
        const std::size_t num_start = skip_backward(data, num_end, is_digit);
        if (num_start == num_end) return;
        const std::uint64_t generation = number_value(data.substr(gen_start, gen_end - gen_start));
        candidates.push_back(HeaderCandidate{
            num_start, j + 1, number_value(data.substr(num_start, num_end - num_start)),
            generation > MAX_GENERATION ? 0 : static_cast<std::uint32_t>(generation)});
    });
    return candidates;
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
    return RefKey::other;
}

ScannedRef ref_of(const PdfValue& value, RefKey key, bool direct) {
    return ScannedRef{static_cast<std::uint64_t>(value.integer), value.generation, key, direct};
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

}  // namespace

void summarize_value(const ValueArena& arena, std::uint32_t index, ScannedObject& object,
                     ObjectScan& scan) {
    const PdfValue& value = arena.at(index);
    object.kind = value.kind;
    object.refs_begin = static_cast<std::uint32_t>(scan.refs.size());
    // Every reference in the value, tagged with the key of the object's own
    // dictionary under which it stands.
    struct Item {
        std::uint32_t value;
        RefKey key;
        bool direct;
    };
    std::vector<Item> stack;
    if (value.kind == ValueKind::dictionary) {
        for (std::uint32_t k = 0; k < value.size; ++k) {
            const RefKey key = ref_key_of(arena.key(value, k).text);
            const PdfValue& v = arena.value(value, k);
            if (v.kind == ValueKind::reference) {
                scan.refs.push_back(ref_of(v, key, true));
            } else if (v.kind == ValueKind::array || v.kind == ValueKind::dictionary) {
                stack.push_back(Item{static_cast<std::uint32_t>(&v - &arena.at(0)), key, false});
            }
        }
        if (const PdfValue* type = arena.find(value, "Type"); type && type->kind == ValueKind::name) {
            object.type = type_of(type->text);
        }
        object.has_kids = arena.find(value, "Kids") != nullptr;
        const PdfValue* filter = arena.find(value, "Filter");
        object.has_filter = filter != nullptr;
        object.encryption_dictionary = filter != nullptr && filter->kind == ValueKind::name &&
                                       arena.find(value, "O") && arena.find(value, "U");
        if (const PdfValue* r = arena.find(value, "R")) {
            if (const auto revision = small_integer(*r, 255)) {
                object.revision = static_cast<std::uint8_t>(*revision);
            }
        }
        if (const PdfValue* count = arena.find(value, "Count");
            count && count->kind == ValueKind::integer) {
            object.count = count->integer;
        }
        static constexpr std::pair<std::string_view, std::uint8_t> INHERITED[] = {
            {"MediaBox", HAS_MEDIA_BOX},
            {"CropBox", HAS_CROP_BOX},
            {"Resources", HAS_RESOURCES},
            {"Rotate", HAS_ROTATE}};
        for (const auto& [key, bit] : INHERITED) {
            if (arena.find(value, key)) object.inheritable |= bit;
        }
    } else if (value.kind == ValueKind::array) {
        stack.push_back(Item{index, RefKey::other, false});
    } else if (value.kind == ValueKind::reference) {
        scan.refs.push_back(ref_of(value, RefKey::other, true));
    }
    if (value.kind == ValueKind::dictionary && has_repeated_key(arena, value)) {
        object.repeated_key = true;
    }
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const PdfValue& container = arena.at(item.value);
        if (container.kind == ValueKind::dictionary && has_repeated_key(arena, container)) {
            object.repeated_key = true;
        }
        for (std::uint32_t k = 0; k < container.size; ++k) {
            const PdfValue& v = container.kind == ValueKind::dictionary
                                    ? arena.value(container, k)
                                    : arena.element(container, k);
            if (v.kind == ValueKind::reference) {
                scan.refs.push_back(ref_of(v, item.key, false));
            } else if (v.kind == ValueKind::array || v.kind == ValueKind::dictionary) {
                stack.push_back(Item{static_cast<std::uint32_t>(&v - &arena.at(0)), item.key, false});
            }
        }
    }
    object.refs_count = static_cast<std::uint32_t>(scan.refs.size() - object.refs_begin);
}

namespace {

// "endstream" at or after a position. Streams are met in file order, so one
// finder serves them all and keeps the searches linear in the data, however
// many streams lack an "endstream" of their own.
class EndstreamFinder {
public:
    explicit EndstreamFinder(std::string_view data) : data_(data) {}
    std::size_t next(std::size_t from) {
        if (searched_ && searched_from_ <= from && from <= found_) return found_;
        searched_ = true;
        searched_from_ = from;
        found_ = std::min(data_.find("endstream", from), data_.size());
        return found_;
    }

private:
    std::string_view data_;
    bool searched_ = false;
    std::size_t searched_from_ = 0;
    std::size_t found_ = 0;
};

constexpr std::string_view ENDSTREAM = "endstream";
constexpr std::string_view TRAILER = "trailer";

// A /Length object is found by its number, among the headers of that number
// from the last one back. A number defined more often than this is noise
// (stream data read as headers), not an object that holds a length.
constexpr std::size_t MAX_LENGTH_DEFINITIONS_TRIED = 8;

class Walk {
public:
    Walk(std::string_view data, ObjectScan& scan)
        : data_(data), scan_(scan), candidates_(find_header_candidates(data)), endstreams_(data) {}

    void run();

private:
    // The offset of the first candidate at or after `pos` (data size when none).
    std::size_t next_candidate_offset(std::size_t pos) const;
    std::size_t candidate_at_or_after(std::size_t pos) const;
    void read_object(std::size_t i);
    // Reads the stream of `object`, whose dictionary has just been read;
    // returns where the scan goes on.
    std::size_t read_stream(ValueReader& reader, const PdfValue& dict, ScannedObject& object);
    std::optional<std::uint64_t> resolve_length(std::uint64_t number);
    bool object_stands_between(std::size_t begin, std::size_t end);
    void read_trailers(std::size_t begin, std::size_t end);
    void add_trailer(const ValueArena& arena, const PdfValue& dict, std::uint64_t offset);

    std::string_view data_;
    ObjectScan& scan_;
    std::vector<HeaderCandidate> candidates_;
    EndstreamFinder endstreams_;
    ValueArena arena_;
    ValueArena side_arena_;
    std::size_t resume_ = 0;
    // What checking compressed data may inflate in all: as for object
    // streams, it bounds the time a file of many small bombs can take.
    std::size_t inflate_budget_ = MAX_INFLATED_TOTAL;
    // Past a value that ran into the next header inside a string or comment
    // and, read again without that limit, still failed: no value starting
    // before this is read without the limit again, so that such reads never
    // overlap and the walk stays linear.
    std::size_t wide_read_until_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_number_;
    std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> lengths_;
};

std::size_t Walk::candidate_at_or_after(std::size_t pos) const {
    return static_cast<std::size_t>(
        std::lower_bound(candidates_.begin(), candidates_.end(), pos,
                         [](const HeaderCandidate& c, std::size_t p) { return c.offset < p; }) -
        candidates_.begin());
}

std::size_t Walk::next_candidate_offset(std::size_t pos) const {
    const std::size_t i = candidate_at_or_after(pos);
    return i < candidates_.size() ? candidates_[i].offset : data_.size();
}

void Walk::run() {
    std::size_t gap = 0;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (candidates_[i].offset < resume_) continue;
        read_trailers(gap, candidates_[i].offset);
        read_object(i);
        gap = std::max<std::size_t>(resume_, candidates_[i].end);
    }
    read_trailers(gap, data_.size());
    // Every producer ends a file with its index: a file that ends right
    // after an object, with no table, trailer or end marker after it, was
    // cut off there, and what its objects refer to may be lost with the rest.
    const std::string_view tail = data_.substr(std::min(gap, data_.size()));
    if (!scan_.objects.empty() && tail.find("xref") == std::string_view::npos &&
        tail.find("trailer") == std::string_view::npos && tail.find("%%EOF") == std::string_view::npos) {
        scan_.cut_off = true;
        scan_.damaged = true;
    }
}

void Walk::read_object(std::size_t i) {
    const HeaderCandidate& header = candidates_[i];
    ScannedObject object;
    object.number = header.number;
    object.generation = header.generation;
    object.offset = header.offset;
    const std::size_t limit = i + 1 < candidates_.size() ? candidates_[i + 1].offset : data_.size();
    resume_ = header.end;

    ValueReader reader(data_, header.end, limit);
    bool hit_limit = false;
    auto value = reader.read(arena_, &hit_limit);
    if (!value && hit_limit && limit < data_.size() && header.end >= wide_read_until_ &&
        ValueReader(data_, header.end, limit).skip_space()) {
        // A value begun before the next header ran into it: a string that
        // holds "N G obj" as text. Read past it; the value must then end
        // beyond that header, or it is none of this object's.
        ValueReader wide(data_, header.end, data_.size());
        value = wide.read(arena_, &hit_limit);
        if (value && wide.position() > limit) {
            reader = ValueReader(data_, wide.position(), next_candidate_offset(wide.position()));
        } else {
            value.reset();
            wide_read_until_ = std::max(wide.position(), header.end + 1);
        }
    }
    const auto finish = [&](bool complete, std::size_t end) {
        object.complete = complete;
        object.end = end;
        if (!complete) {
            scan_.damaged = true;
            if (end >= data_.size() || reader.position() >= data_.size()) scan_.cut_off = true;
        }
        scan_.objects.push_back(object);
    };
    if (!value) {
        // "N G obj endobj" holds null.
        ValueReader empty(data_, header.end, limit);
        if (empty.take_keyword(Keyword::endobj)) {
            resume_ = empty.position();
            return finish(true, resume_);
        }
        if (hit_limit && limit >= data_.size()) scan_.cut_off = true;
        return finish(false, header.end);
    }
    const PdfValue& root = arena_.at(*value);
    summarize_value(arena_, *value, object, scan_);
    object.value_begin = header.end;
    object.value_end = reader.position();
    // A cross-reference stream's dictionary is a trailer as well.
    if (object.type == ObjectType::xref && root.kind == ValueKind::dictionary) {
        add_trailer(arena_, root, header.offset);
    }
    resume_ = reader.position();
    switch (reader.peek_keyword()) {
        case Keyword::endobj:
            reader.take_keyword(Keyword::endobj);
            resume_ = reader.position();
            return finish(true, resume_);
        case Keyword::stream:
            if (root.kind == ValueKind::dictionary) {
                reader.take_keyword(Keyword::stream);
                resume_ = read_stream(reader, root, object);
                return finish(object.complete, resume_);
            }
            return finish(false, resume_);
        case Keyword::none:
            // The next header follows at once: taken as the end of this one.
            // A delimiter instead is the start of stray bytes.
            if (reader.skip_space()) return finish(false, resume_);
            object.ends_without_endobj = true;
            return finish(reader.limit() < data_.size(), resume_);
        default:
            return finish(false, resume_);
    }
}

std::size_t Walk::read_stream(ValueReader& reader, const PdfValue& dict, ScannedObject& object) {
    StreamExtent extent;
    std::size_t pos = reader.position();
    // "stream" ends its line with CR LF or LF; a lone CR, or blanks before
    // the line end, are taken too, as readers take them.
    while (pos < data_.size() && (data_[pos] == ' ' || data_[pos] == '\t')) ++pos;
    if (pos < data_.size() && data_[pos] == '\r') ++pos;
    if (pos < data_.size() && data_[pos] == '\n') ++pos;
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
    std::size_t endstream = data_.size();
    const std::size_t begin = extent.data_begin;
    if (length && *length <= data_.size() - begin) {
        std::size_t after = begin + *length;
        while (after < data_.size() && is_pdf_space(static_cast<unsigned char>(data_[after]))) {
            ++after;
        }
        if (data_.substr(after).starts_with(ENDSTREAM)) {
            extent.data_end = begin + *length;
            extent.length_matches = true;
            endstream = after;
        }
    }
    if (!extent.length_matches) {
        // The first "endstream" ends the data, unless an object that reads
        // whole stands before it: then the stream itself is cut off, and the
        // scan goes on from its dictionary.
        const std::size_t found = endstreams_.next(begin);
        if (found < data_.size() && !object_stands_between(begin, found)) {
            std::size_t end = found;
            if (end > begin && data_[end - 1] == '\n') --end;
            if (end > begin && data_[end - 1] == '\r') --end;
            extent.data_end = end;
            endstream = found;
        }
    }
    if (endstream >= data_.size()) {
        extent.data_end = data_.size();
        object.stream = static_cast<std::uint32_t>(scan_.streams.size());
        scan_.streams.push_back(extent);
        object.complete = false;
        // No "endstream" anywhere after it: the data run into the end of the file.
        if (endstreams_.next(begin) >= data_.size()) scan_.cut_off = true;
        return begin;
    }
    extent.confirmed = true;
    // Data whose end was found only by searching may have lost or gained
    // bytes, not just their /Length; compressed data tell which.
    bool sound = true;
    if (!extent.length_matches && extent.filter == StreamFilter::flate) {
        sound = inflates_whole(
            data_.substr(extent.data_begin, extent.data_end - extent.data_begin), inflate_budget_);
    }
    object.stream = static_cast<std::uint32_t>(scan_.streams.size());
    scan_.streams.push_back(extent);
    const std::size_t after = endstream + ENDSTREAM.size();
    ValueReader tail(data_, after, next_candidate_offset(after));
    if (tail.take_keyword(Keyword::endobj)) {
        object.complete = sound;
        return tail.position();
    }
    // The next header at once counts as the end; anything else is damage.
    object.complete = sound && !tail.skip_space() && tail.limit() < data_.size();
    object.ends_without_endobj = true;
    return tail.position();
}


std::optional<std::uint64_t> Walk::resolve_length(std::uint64_t number) {
    if (const auto known = lengths_.find(number); known != lengths_.end()) return known->second;
    if (by_number_.empty()) {
        by_number_.reserve(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            by_number_.emplace_back(candidates_[i].number, static_cast<std::uint32_t>(i));
        }
        std::sort(by_number_.begin(), by_number_.end());
    }
    std::optional<std::uint64_t> length;
    auto range = std::equal_range(
        by_number_.begin(), by_number_.end(), std::pair<std::uint64_t, std::uint32_t>{number, 0},
        [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t tried = 0;
    for (auto it = range.second; it != range.first && tried < MAX_LENGTH_DEFINITIONS_TRIED;
         ++tried) {
        --it;
        const std::size_t i = it->second;
        const std::size_t limit =
            i + 1 < candidates_.size() ? candidates_[i + 1].offset : data_.size();
        ValueReader reader(data_, candidates_[i].end, limit);
        const auto value = reader.read(side_arena_);
        if (!value) continue;
        const PdfValue& v = side_arena_.at(*value);
        if (v.kind != ValueKind::integer || v.integer < 0) continue;
        if (reader.peek_keyword() != Keyword::endobj && reader.skip_space()) continue;
        length = static_cast<std::uint64_t>(v.integer);
        break;
    }
    lengths_.emplace(number, length);
    return length;
}

bool Walk::object_stands_between(std::size_t begin, std::size_t end) {
    for (std::size_t i = candidate_at_or_after(begin);
         i < candidates_.size() && candidates_[i].offset < end; ++i) {
        const std::size_t limit =
            std::min<std::size_t>(end, i + 1 < candidates_.size() ? candidates_[i + 1].offset : end);
        ValueReader reader(data_, candidates_[i].end, limit);
        if (!reader.read(side_arena_)) continue;
        const Keyword next = reader.peek_keyword();
        if (next == Keyword::endobj || next == Keyword::stream) return true;
    }
    return false;
}

void Walk::read_trailers(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    const std::string_view gap = data_.substr(begin, end - begin);
    for (std::size_t at = gap.find(TRAILER); at != std::string_view::npos;
         at = gap.find(TRAILER, at + 1)) {
        const std::size_t offset = begin + at;
        if (offset > 0 && is_pdf_regular(static_cast<unsigned char>(data_[offset - 1]))) continue;
        ValueReader reader(data_, offset + TRAILER.size(), end);
        const auto value = reader.read(side_arena_);
        if (!value || side_arena_.at(*value).kind != ValueKind::dictionary) continue;
        add_trailer(side_arena_, side_arena_.at(*value), offset);
    }
}

void Walk::add_trailer(const ValueArena& arena, const PdfValue& dict, std::uint64_t offset) {
    TrailerKeys keys;
    keys.offset = offset;
    if (const PdfValue* root = arena.find(dict, "Root"); root && root->kind == ValueKind::reference) {
        keys.root = ref_of(*root, RefKey::root, true);
    }
    if (const PdfValue* encrypt = arena.find(dict, "Encrypt")) {
        if (encrypt->kind == ValueKind::reference) keys.encrypt = ref_of(*encrypt, RefKey::encrypt, true);
        keys.encrypt_is_direct = encrypt->kind == ValueKind::dictionary;
    }
    if (const PdfValue* id = arena.find(dict, "ID");
        id && id->kind == ValueKind::array && id->size == 2 &&
        arena.element(*id, 0).kind == ValueKind::string &&
        arena.element(*id, 1).kind == ValueKind::string) {
        keys.id = id->text;
    }
    scan_.trailers.push_back(keys);
}

}  // namespace

ObjectScan scan_objects(std::string_view data) {
    ObjectScan scan;
    Walk(data, scan).run();
    return scan;
}

}  // namespace nelvo::detail
