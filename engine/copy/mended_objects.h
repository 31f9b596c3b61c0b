// New definitions of objects, written after the input's bytes and before the
// new cross-reference section: a PDF may define an object again in a later
// section, and readers take the last definition. The copy mends damaged
// objects so (a stream's /Length, a missing "endobj", a repeated key, stray
// tokens), lists each page once in a new page tree, and keeps the whole
// pages of a file whose other pages are lost. Stream data are copied
// unchanged, never decoded and encoded again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "byte_window.h"
#include "object_entries.h"
#include "object_scan.h"
#include "pdf_writer.h"
#include "xref_table.h"

namespace nelvo::detail {

// What the new definitions may take in all. They are held in memory beside
// the input while the copy is written; a larger stream is left as it is
// (readers find its end themselves, as the scan did).
inline constexpr std::size_t MAX_MENDED_BYTES = 64 * 1024 * 1024;

class AppendedSection {
public:
    AppendedSection(const ByteSource& source, const ObjectScan& scan, const ObjectEntries* entries)
        : source_(source), window_(source), scan_(scan), entries_(entries) {}

    // Defines `object` anew with its number and `generation`: its value
    // read again, every dictionary in it with each key once (the last
    // occurrence, as readers take it), `changes` applied to its own
    // dictionary, and for a stream its data with their measured /Length.
    // With a `coder`, its strings are written as the coder gives them.
    // False when it cannot be read again or would pass MAX_MENDED_BYTES.
    bool redefine(const ScannedObject& object, std::uint32_t generation,
                  const std::vector<KeyChange>& changes = {}, const StringCoder* coder = nullptr);
    // The same under another number: a copy of an object without stream
    // data (a page listed twice gets one for each further listing).
    bool define_copy(const ScannedObject& object, std::uint64_t number, std::uint32_t generation,
                     const std::vector<KeyChange>& changes, const StringCoder* coder);
    // A new object whose value is `value` (PDF syntax).
    void define(std::uint64_t number, const std::string& value);
    // The value of `key` in the dictionary of `object`, as PDF syntax, or
    // empty.
    std::string value_of(const ScannedObject& object, std::string_view key);

    bool empty() const { return objects_.empty(); }
    const std::string& text() const { return text_; }
    const std::vector<AppendedObject>& objects() const { return objects_; }
    // The numbers that the value of objects()[k] refers to, as written.
    std::span<const std::uint64_t> references(std::size_t k) const {
        return std::span(references_)
            .subspan(reference_begins_[k], reference_begins_[k + 1] - reference_begins_[k]);
    }

private:
    // The bytes of the object's value; empty when they cannot be had.
    std::string_view value_bytes(const ScannedObject& object);
    // Adds an object whose header is at `offset` in text() and whose value,
    // as written, is `value`.
    void add_object(std::uint64_t number, std::uint32_t generation, std::size_t offset,
                    std::string_view value);

    const ByteSource& source_;
    ByteWindow window_;
    const ObjectScan& scan_;
    const ObjectEntries* entries_;
    std::string text_;
    std::vector<AppendedObject> objects_;
    // Those of objects_[k] are [reference_begins_[k], reference_begins_[k + 1]).
    std::vector<std::uint64_t> references_;
    std::vector<std::size_t> reference_begins_{0};
    // The decoded data of the object streams read again for the objects
    // they pack, by the stream's number (node-based: a view into one stays
    // valid as others are added).
    std::unordered_map<std::uint64_t, std::string> decoded_;
};

}  // namespace nelvo::detail
