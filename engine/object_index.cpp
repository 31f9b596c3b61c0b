#include "object_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

#include "byte_rules.h"

namespace nelvo::detail {

namespace {

// Longest run of significant digits that always fits in 64 bits.
constexpr std::size_t MAX_FITTING_DIGITS = 18;

std::string_view strip_leading_zeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::uint64_t digits_value(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

}  // namespace

ObjectNumber parse_object_number(std::string_view digits) {
    const std::string_view significant = strip_leading_zeros(digits);
    if (significant.size() > MAX_FITTING_DIGITS) return {0, significant};
    return {digits_value(significant), {}};
}

std::uint32_t parse_generation(std::string_view digits) {
    const std::string_view significant = strip_leading_zeros(digits);
    if (significant.size() > 5) return 0;
    const std::uint64_t value = digits_value(significant);
    return value > MAX_GENERATION ? 0 : static_cast<std::uint32_t>(value);
}

void ObjectIndex::add_header(std::string_view number_digits, std::string_view generation_digits,
                             std::uint64_t offset) {
    header_offsets_.push_back(offset);
    const ObjectNumber number = parse_object_number(number_digits);
    if (!number.fits()) {
        oversized_.insert(number.oversized_digits);
        return;
    }
    const IndexedObject object{number.value, offset, parse_generation(generation_digits)};
    const auto [it, inserted] = position_.try_emplace(number.value, objects_.size());
    if (inserted) {
        objects_.push_back(object);
        highest_ = std::max(highest_, number.value);
    } else {
        objects_[it->second] = object;
    }
}

const IndexedObject* ObjectIndex::find(std::uint64_t number) const {
    const auto it = position_.find(number);
    return it == position_.end() ? nullptr : &objects_[it->second];
}

namespace {

// Calls `visit(at)` for every position `at` >= `from` (at least 1) whose
// byte is `second` or `second_alt` and whose previous byte is `first`, in
// ascending order. On x86-64 (SSE2 is always there) 64 bytes are tested at
// a time; in random-like stream data such a pair is rare enough that a block
// with none costs a few instructions. Elsewhere, and for the last bytes,
// memchr jumps from one `first` to the next.
template <typename Visit>
void for_each_pair(std::string_view data, std::size_t from, char first, char second,
                   char second_alt, Visit visit) {
    const char* const base = data.data();
    const std::size_t size = data.size();
    std::size_t pos = std::max<std::size_t>(from, 1);
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const __m128i want_first = _mm_set1_epi8(first);
    const __m128i want_second = _mm_set1_epi8(second);
    const __m128i want_alt = _mm_set1_epi8(second_alt);
    // One block of 16: byte i is `second` (or `second_alt`), byte i - 1 `first`.
    const auto block_hits = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at - 1));
        const __m128i second_here =
            _mm_or_si128(_mm_cmpeq_epi8(here, want_second), _mm_cmpeq_epi8(here, want_alt));
        return _mm_and_si128(second_here, _mm_cmpeq_epi8(before, want_first));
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
                if (!visit(pos + 16 * block + static_cast<std::size_t>(std::countr_zero(mask)))) {
                    return;
                }
            }
        }
    }
#endif
    // From here on the search is for `first`, one byte before the pair's end.
    for (std::size_t at = pos - 1; at + 1 < size;) {
        const void* hit = std::memchr(base + at, first, size - 1 - at);
        if (hit == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        const char next = base[at + 1];
        if ((next == second || next == second_alt) && !visit(at + 1)) return;
        ++at;
    }
}

}  // namespace

ObjectIndex find_objects(std::string_view data) {
    ObjectIndex index;
    // A header ends in "obj"; "bj" is rare in binary stream data and in
    // text, so the scan jumps from one candidate to the next. Each candidate
    // is then read backwards: blanks, generation digits, blanks, number
    // digits. The runs are maximal, which makes the match the same as a
    // forward scan that tries every offset, and the runs read back from
    // different candidates never overlap, so the whole scan stays linear.
    for_each_pair(data, 2, 'b', 'j', 'j', [&](std::size_t j) {
        if (data[j - 2] != 'o' || !boundary_at(data, j + 1)) return true;
        const std::size_t obj = j - 2;
        const std::size_t gen_end = skip_backward(data, obj, is_blank);
        if (gen_end == obj) return true;
        const std::size_t gen_start = skip_backward(data, gen_end, is_digit);
        if (gen_start == gen_end) return true;
        const std::size_t num_end = skip_backward(data, gen_start, is_blank);
        if (num_end == gen_start) return true;
        const std::size_t num_start = skip_backward(data, num_end, is_digit);
        if (num_start == num_end) return true;
        index.add_header(data.substr(num_start, num_end - num_start),
                         data.substr(gen_start, gen_end - gen_start), num_start);
        return true;
    });
    return index;
}

std::string_view object_window(std::string_view data, const ObjectIndex& index,
                               std::uint64_t offset) {
    if (offset >= data.size()) return {};
    std::size_t end = std::min<std::size_t>(data.size(), offset + CATALOG_WINDOW);
    const auto& headers = index.header_offsets();
    const auto next = std::upper_bound(headers.begin(), headers.end(), offset);
    if (next != headers.end()) end = std::min<std::size_t>(end, *next);
    std::string_view window = data.substr(offset, end - offset);
    const std::size_t endobj = window.find("endobj", 1);
    if (endobj != std::string_view::npos) window = window.substr(0, endobj);
    return window;
}

bool holds_name_pair(std::string_view window, std::string_view first, std::string_view second) {
    for (std::size_t pos = window.find(first); pos != std::string_view::npos;
         pos = window.find(first, pos + 1)) {
        const std::size_t name = skip_forward(window, pos + first.size(), is_whitespace);
        if (starts_with_at(window, name, second) && boundary_at(window, name + second.size())) {
            return true;
        }
    }
    return false;
}

bool holds_catalog_marker(std::string_view window) {
    return holds_name_pair(window, "/Type", "/Catalog");
}

bool holds_xref_stream_marker(std::string_view window) {
    return holds_name_pair(window, "/Type", "/XRef");
}

bool holds_object_stream_marker(std::string_view window) {
    return holds_name_pair(window, "/Type", "/ObjStm");
}

bool holds_standard_filter_marker(std::string_view window) {
    return holds_name_pair(window, "/Filter", "/Standard");
}

namespace {

// Reads "whitespace digits" at `pos`; returns the digits, or nothing.
std::optional<std::string_view> spaced_digits(std::string_view data, std::size_t& pos) {
    const std::size_t start = skip_forward(data, pos, is_whitespace);
    if (start == pos) return std::nullopt;
    const std::size_t end = skip_forward(data, start, is_digit);
    if (end == start) return std::nullopt;
    pos = end;
    return data.substr(start, end - start);
}

std::optional<Reference> reference_at(std::string_view data, std::size_t key_offset,
                                      std::size_t key_size) {
    std::size_t pos = key_offset + key_size;
    const auto number = spaced_digits(data, pos);
    if (!number) return std::nullopt;
    const auto generation = spaced_digits(data, pos);
    if (!generation) return std::nullopt;
    const std::size_t r = skip_forward(data, pos, is_whitespace);
    if (r == pos || r >= data.size() || data[r] != 'R' || !boundary_at(data, r + 1)) {
        return std::nullopt;
    }
    return Reference{key_offset, parse_object_number(*number), parse_generation(*generation)};
}

// "<", hex digits and whitespace, ">"; returns the position after ">".
std::optional<std::size_t> hex_string_end(std::string_view data, std::size_t pos) {
    if (pos >= data.size() || data[pos] != '<') return std::nullopt;
    const std::size_t close = skip_forward(
        data, pos + 1, [](unsigned char c) { return is_hex_digit(c) || is_whitespace(c); });
    if (close >= data.size() || data[close] != '>') return std::nullopt;
    return close + 1;
}

std::optional<std::string_view> file_id_at(std::string_view data, std::size_t key_offset) {
    const std::size_t open = skip_forward(data, key_offset + 3, is_whitespace);
    if (open >= data.size() || data[open] != '[') return std::nullopt;
    std::size_t pos = open + 1;
    for (int i = 0; i < 2; ++i) {
        const auto end = hex_string_end(data, skip_forward(data, pos, is_whitespace));
        if (!end) return std::nullopt;
        pos = *end;
    }
    const std::size_t close = skip_forward(data, pos, is_whitespace);
    if (close >= data.size() || data[close] != ']') return std::nullopt;
    return data.substr(open, close + 1 - open);
}

}  // namespace

KeyReferences find_key_references(std::string_view data) {
    KeyReferences keys;
    // "/R" and "/E" in one pass over the data: the two searches would
    // otherwise each read the whole file, which costs more than the scan.
    for_each_pair(data, 1, '/', 'R', 'E', [&](std::size_t at) {
        const std::size_t key = at - 1;
        if (!keys.root && data[at] == 'R' && starts_with_at(data, key, "/Root")) {
            keys.root = reference_at(data, key, 5);
        } else if (!keys.encrypt && data[at] == 'E' && starts_with_at(data, key, "/Encrypt")) {
            keys.encrypt = reference_at(data, key, 8);
        }
        return !(keys.root && keys.encrypt);
    });
    return keys;
}

std::optional<Reference> find_earliest_reference(std::string_view data, std::string_view key) {
    for (std::size_t pos = data.find(key); pos != std::string_view::npos;
         pos = data.find(key, pos + 1)) {
        if (auto reference = reference_at(data, pos, key.size())) return reference;
    }
    return std::nullopt;
}

std::optional<std::string_view> find_earliest_file_id(std::string_view data) {
    for (std::size_t pos = data.find("/ID"); pos != std::string_view::npos;
         pos = data.find("/ID", pos + 1)) {
        if (auto id = file_id_at(data, pos)) return id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> find_root_object(std::string_view data, const ObjectIndex& index) {
    return find_root_object(data, index, find_earliest_reference(data, "/Root"));
}

std::optional<std::uint64_t> find_root_object(std::string_view data, const ObjectIndex& index,
                                              const std::optional<Reference>& reference) {
    // Only the earliest root reference is trusted: later ones are as likely
    // to sit in stale revisions or in stream data as in the live trailer.
    if (reference && reference->number.fits() && reference->number.value != 0 &&
        index.find(reference->number.value)) {
        return reference->number.value;
    }
    for (const IndexedObject& object : index.objects()) {
        if (object.number == 0) continue;  // object 0 is never the root
        if (holds_catalog_marker(object_window(data, index, object.offset))) return object.number;
    }
    return std::nullopt;
}

}  // namespace nelvo::detail
