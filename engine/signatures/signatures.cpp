#include "signatures.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "byte_window.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// The dictionary of a direct object, read again from its bytes: its values
// live in `arena`, and `bytes` begins at the object's header.
struct ReadObject {
    ValueArena arena;
    std::string_view bytes;
    std::optional<std::uint32_t> value;
};

bool read_object(ByteWindow& window, const ObjectScan& scan, const ScannedObject& object,
                 ReadObject& read) {
    read.bytes = window.view(object.offset(), scan.end_of(object));
    ValueReader reader(read.bytes, 0, read.bytes.size());
    // As the scan read it.
    reader.pass_over_stray_values();
    // "N G obj", then the value.
    if (!reader.read(read.arena) || !reader.read(read.arena) ||
        !reader.take_keyword(Keyword::obj)) {
        return false;
    }
    read.value = reader.read(read.arena);
    return read.value && read.arena.at(*read.value).kind == ValueKind::dictionary;
}

// The signature dictionary `dict`, which lies in `read` of the object at
// `offset`.
FoundSignature read_signature(const ReadObject& read, const PdfValue& dict, std::uint64_t offset) {
    const ValueArena& arena = read.arena;
    FoundSignature found;
    found.dictionary_offset = offset;
    if (const PdfValue* type = arena.find(dict, "Type");
        type && type->kind == ValueKind::name && type->text == "DocTimeStamp") {
        found.kind = SignatureKind::timestamp;
    }
    if (const PdfValue* sub = arena.find(dict, "SubFilter"); sub && sub->kind == ValueKind::name) {
        found.sub_filter = std::string(sub->text);
        if (found.sub_filter == "ETSI.RFC3161") found.kind = SignatureKind::timestamp;
    }
    const PdfValue* range = arena.find(dict, "ByteRange");
    const PdfValue* contents = arena.find(dict, "Contents");
    if (range == nullptr || range->kind != ValueKind::array || range->size % 2 != 0 ||
        range->size == 0 || range->size > 2 * MAX_RANGES || contents == nullptr ||
        contents->kind != ValueKind::string || contents->text.size() > 2 * MAX_CONTENTS_BYTES + 2) {
        return found;
    }
    for (std::uint32_t k = 0; k < range->size; k += 2) {
        const auto begin = small_integer(arena.element(*range, k), UINT64_MAX / 2);
        const auto length = small_integer(arena.element(*range, k + 1), UINT64_MAX / 2);
        if (!begin || !length) return found;
        found.ranges.push_back({*begin, *length});
    }
    found.contents_begin =
        offset + static_cast<std::uint64_t>(contents->text.data() - read.bytes.data());
    found.contents_end = found.contents_begin + contents->text.size();
    found.readable = true;
    return found;
}

// The bytes [begin, end) are "%%EOF" and at most an end of line after it:
// where a revision of the file ends.
bool ends_revision(ByteWindow& window, std::uint64_t end) {
    constexpr std::string_view END_MARKER = "%%EOF";
    const std::uint64_t from = end >= END_MARKER.size() + 2 ? end - END_MARKER.size() - 2 : 0;
    std::string_view tail = window.view(from, end);
    for (int k = 0; k < 2 && !tail.empty() && (tail.back() == '\n' || tail.back() == '\r'); ++k) {
        tail.remove_suffix(1);
    }
    return tail.ends_with(END_MARKER);
}

// The ranges are ascending, apart and within the input: hashing them reads
// each byte once at most.
bool hashable(const FoundSignature& found, std::uint64_t size) {
    std::uint64_t at = 0;
    for (const SignedSpan& span : found.ranges) {
        if (span.offset < at || span.offset > size || span.length > size - span.offset) {
            return false;
        }
        at = span.offset + span.length;
    }
    return true;
}

// Ranges that begin at the start of the file, leave out exactly the
// signature's own /Contents and nothing else, and end where a revision does.
bool ranges_right(ByteWindow& window, const FoundSignature& found) {
    const std::vector<SignedSpan>& spans = found.ranges;
    if (spans.size() != 2 || spans[0].offset != 0) return false;
    const std::uint64_t gap_begin = spans[0].length;
    const std::uint64_t gap_end = spans[1].offset;
    return gap_begin == found.contents_begin && gap_end == found.contents_end &&
           ends_revision(window, spans[1].offset + spans[1].length);
}

std::uint64_t signed_end(const FoundSignature& found) {
    if (found.ranges.empty()) return UINT64_MAX;
    const SignedSpan& last = found.ranges.back();
    return last.offset + last.length;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// PDFDocEncoding from 0x80 to 0x9F, where it differs from Latin-1 (ISO
// 32000-1, annex D); 0x9F is undefined.
constexpr std::array<char32_t, 32> PDF_DOC_HIGH = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD};

}  // namespace

std::string text_string_utf8(const std::string& bytes) {
    std::string out;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        for (std::size_t k = 2; k + 1 < bytes.size(); k += 2) {
            char32_t unit = (static_cast<unsigned char>(bytes[k]) << 8) |
                            static_cast<unsigned char>(bytes[k + 1]);
            if (unit >= 0xD800 && unit < 0xDC00 && k + 3 < bytes.size()) {
                const char32_t low = (static_cast<unsigned char>(bytes[k + 2]) << 8) |
                                     static_cast<unsigned char>(bytes[k + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    k += 2;
                }
            }
            // A lone surrogate is no character.
            append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
        return out;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    for (const char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        append_utf8(out, c >= 0x80 && c < 0xA0 ? PDF_DOC_HIGH[c - 0x80] : char32_t{c});
    }
    return out;
}

std::vector<FoundSignature> find_signatures(const ByteSource& source,
                                            const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    ByteWindow window(source);
    std::vector<FoundSignature> found;
    // The signature dictionaries already found through a field.
    std::unordered_set<std::uint64_t> taken;
    // Only direct objects: the signed bytes leave out a dictionary's
    // /Contents where it lies in the file, which a packed one does not.
    const auto named = [&](const ScannedObject& object) {
        return !object.packed && object.complete && definitions.find(object.number) == &object;
    };
    for (const std::uint32_t at : definitions.notable_records()) {
        const ScannedObject& object = scan.objects[at];
        if (found.size() == MAX_SIGNATURES) break;
        if (!scan.cold(object).signature_field || !named(object)) continue;
        ReadObject field;
        if (!read_object(window, scan, object, field)) continue;
        const PdfValue& dict = field.arena.at(*field.value);
        const PdfValue* value = field.arena.find(dict, "V");
        if (value == nullptr) continue;  // a field not signed yet
        std::string name;
        if (const PdfValue* title = field.arena.find(dict, "T");
            title && title->kind == ValueKind::string) {
            name = text_string_utf8(decode_string(title->text));
        }
        if (value->kind == ValueKind::dictionary) {
            // The signature written inside the field itself.
            found.push_back(read_signature(field, *value, object.offset()));
            found.back().field_name = std::move(name);
            continue;
        }
        if (value->kind != ValueKind::reference) continue;
        const auto number = static_cast<std::uint64_t>(value->integer);
        const ScannedObject* signature = definitions.find(number);
        FoundSignature record;
        if (signature != nullptr && named(*signature) && taken.insert(number).second) {
            ReadObject read;
            if (read_object(window, scan, *signature, read)) {
                record = read_signature(read, read.arena.at(*read.value), signature->offset());
            }
        } else if (signature != nullptr && taken.contains(number)) {
            continue;  // two fields that share one signature
        } else {
            // Named, but lost or cut: a signature all the same, and one
            // whose bytes no longer match.
            taken.insert(number);
        }
        record.field_name = std::move(name);
        found.push_back(std::move(record));
    }
    for (const std::uint32_t at : definitions.notable_records()) {
        const ScannedObject& object = scan.objects[at];
        if (found.size() == MAX_SIGNATURES) break;
        if (!object.signature_dictionary || !named(object) || taken.contains(object.number)) {
            continue;
        }
        ReadObject read;
        if (!read_object(window, scan, object, read)) continue;
        found.push_back(read_signature(read, read.arena.at(*read.value), object.offset()));
    }
    // In the order they were made: each signs the file up to its own
    // revision's end. Those that cannot be read go last.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundSignature& a, const FoundSignature& b) {
                         return signed_end(a) < signed_end(b);
                     });
    return found;
}

std::vector<SignatureRecord> check_signatures(const ByteSource& source,
                                              const std::vector<FoundSignature>& found,
                                              bool copy_shifted) {
    ByteWindow window(source);
    std::vector<SignatureRecord> records;
    records.reserve(found.size());
    for (const FoundSignature& signature : found) {
        SignatureRecord record;
        record.field_name = signature.field_name;
        record.kind = signature.kind;
        if (!signature.readable) {
            records.push_back(std::move(record));
            continue;
        }
        if (hashable(signature, source.size)) {
            record.byte_range_ok = ranges_right(window, signature);
            const std::string contents =
                decode_string(window.view(signature.contents_begin, signature.contents_end));
            const DigestCheck digest =
                check_digest(contents, signature.sub_filter, source, signature.ranges);
            record.signer = digest.signer;
            record.digest_checked = digest.verdict != DigestVerdict::not_checked;
            record.matched_before =
                record.byte_range_ok && digest.verdict != DigestVerdict::differs;
        } else {
            // The bytes it signs are not all there: nothing to compare,
            // but its signer may still be named.
            record.signer = signer_common_name(
                decode_string(window.view(signature.contents_begin, signature.contents_end)));
        }
        record.matches_in_copy = record.matched_before && !copy_shifted;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace nelvo::detail
