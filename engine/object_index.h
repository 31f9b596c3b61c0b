// The object index and the choice of the document root: what the scanner
// finds in the raw bytes of one file. Nothing here parses PDF syntax; every
// rule is a small byte pattern, and each has one function below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nelvo::detail {

// The highest object number a PDF may use (ISO 32000, implementation limits).
inline constexpr std::uint64_t MAX_OBJECT_NUMBER = 8'388'607;
// Generations above this are not real generations; they are written as 0.
inline constexpr std::uint64_t MAX_GENERATION = 65'535;
// How far past its header an object's content is searched for markers.
inline constexpr std::size_t CATALOG_WINDOW = 2000;

// An object number read from a run of digits. Leading zeros are ignored and
// the value has no upper bound: a run too long for 64 bits is kept as its
// significant digits only, so that distinct numbers still count as distinct.
struct ObjectNumber {
    std::uint64_t value = 0;
    std::string_view oversized_digits;  // non-empty when the value did not fit

    bool fits() const { return oversized_digits.empty(); }
};

ObjectNumber parse_object_number(std::string_view digits);
// A generation as written into the copy: its value, or 0 above 65535.
std::uint32_t parse_generation(std::string_view digits);

struct IndexedObject {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;      // first digit of the number's last header
    std::uint32_t generation = 0;  // from that header
};

// Every object number found, in the order of its first header, with the
// offset and generation of its last header.
class ObjectIndex {
public:
    void add_header(std::string_view number_digits, std::string_view generation_digits,
                    std::uint64_t offset);

    const std::vector<IndexedObject>& objects() const { return objects_; }
    const IndexedObject* find(std::uint64_t number) const;
    bool empty() const { return count() == 0; }
    // Distinct object numbers, oversized ones included.
    std::size_t count() const { return objects_.size() + oversized_.size(); }
    // True when some number exceeds MAX_OBJECT_NUMBER.
    bool exceeds_number_bound() const {
        return !oversized_.empty() || highest_ > MAX_OBJECT_NUMBER;
    }
    // The highest number that fits in 64 bits (meaningful when not empty).
    std::uint64_t highest() const { return highest_; }
    // The offset of every header found, last or not, in ascending order.
    const std::vector<std::uint64_t>& header_offsets() const { return header_offsets_; }

private:
    std::vector<IndexedObject> objects_;
    std::unordered_map<std::uint64_t, std::size_t> position_;
    std::unordered_set<std::string_view> oversized_;
    std::vector<std::uint64_t> header_offsets_;
    std::uint64_t highest_ = 0;
};

// The object scan: every "N G obj" header, wherever it stands.
ObjectIndex find_objects(std::string_view data);

// The bytes of an object's window: from its last header up to the earliest of
// 2000 bytes further, the end of the data, the next header found anywhere
// after it, and the first "endobj" after it.
std::string_view object_window(std::string_view data, const ObjectIndex& index,
                               std::uint64_t offset);

// "{first}", optional whitespace, "{second}", word boundary, wholly inside
// `window` (whose end counts as the end of the data).
bool holds_name_pair(std::string_view window, std::string_view first, std::string_view second);

bool holds_catalog_marker(std::string_view window);      // /Type /Catalog
bool holds_object_stream_marker(std::string_view window);  // /Type /ObjStm
bool holds_xref_stream_marker(std::string_view window);    // /Type /XRef
bool holds_standard_filter_marker(std::string_view window);  // /Filter /Standard

// An indirect reference after a key: "{key}", whitespace, digits,
// whitespace, digits, whitespace, "R", word boundary.
struct Reference {
    std::size_t offset = 0;  // of the key
    ObjectNumber number;
    std::uint32_t generation = 0;
};
std::optional<Reference> find_earliest_reference(std::string_view data, std::string_view key);

// The earliest root reference and the earliest encryption reference, found
// in one pass.
struct KeyReferences {
    std::optional<Reference> root;     // "/Root"
    std::optional<Reference> encrypt;  // "/Encrypt"
};
KeyReferences find_key_references(std::string_view data);

// The earliest file identifier: "/ID", optional whitespace, "[", two hex
// strings, "]", optional whitespace between the parts. Returns the bytes from
// "[" to "]" as they stand.
std::optional<std::string_view> find_earliest_file_id(std::string_view data);

// The document root: the object named by the earliest root reference when
// that object has a header, else the first object in index order whose window
// holds a catalog marker. Object 0 is never the root: entry 0 of every table
// heads the free list, so a trailer naming object 0 points at nothing and the
// copy would not open, though a header "0 0 obj" may survive in the data.
std::optional<std::uint64_t> find_root_object(std::string_view data, const ObjectIndex& index);
// The same, with the earliest root reference already found.
std::optional<std::uint64_t> find_root_object(std::string_view data, const ObjectIndex& index,
                                              const std::optional<Reference>& root_reference);

}  // namespace nelvo::detail
