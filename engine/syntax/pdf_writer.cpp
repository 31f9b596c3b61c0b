/*
 * Turns values read from a PDF, and the object framing around them, back into PDF syntax at the
 * end of a caller's string. append_value is the recursive core: it walks a value through the arena
 * that holds its elements and pairs, and hands names, references and recoded strings to the small
 * functions above it. Nothing is kept between calls, so the output string is the only thing that
 * grows. The framing functions belong in pairs, header with object end and stream start with
 * stream end, and the caller has to keep that order.
 */
#include "pdf_writer.h"

#include <charconv>
#include <unordered_set>
#include <vector>

namespace nelvo::detail {

void append_integer(std::string& out, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
    // out of room and its error code needs no check. to_chars writes no terminator, hence the
    // append by range.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_name(std::string& out, std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '/';
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A space, for example, is 0x20, fails the first test and becomes #20, its high digit 2
        // and its low digit 0 taken from the table.
        if (byte > 0x20 && byte < 0x7F && byte != '#' && is_pdf_regular(byte)) {
            out += c;
        } else {
            out += '#';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
}

void append_reference(std::string& out, std::uint64_t number, std::uint64_t generation) {
    append_integer(out, number);
    out += ' ';
    append_integer(out, generation);
    out += " R";
}

std::string reference_text(std::uint64_t number, std::uint64_t generation) {
    std::string out;
    append_reference(out, number, generation);
    return out;
}

void append_object_header(std::string& out, std::uint64_t number, std::uint64_t generation) {
    append_integer(out, number);
    out += ' ';
    append_integer(out, generation);
    out += " obj\n";
}

void append_stream_start(std::string& out) { out += "\nstream\n"; }

void append_stream_end(std::string& out) { out += "\nendstream"; }

void append_object_end(std::string& out) { out += "\nendobj\n"; }

void append_hex_string(std::string& out, std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '<';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
    }
    out += '>';
}

void append_value(std::string& out, const ValueArena& arena, const PdfValue& value,
                  std::span<const KeyChange> changes, const StringCoder* coder) {
    switch (value.kind) {
        case ValueKind::null:
            out += "null";
            return;
        case ValueKind::boolean:
            out += value.boolean ? "true" : "false";
            return;
        case ValueKind::integer:
        case ValueKind::real:
            out += value.text;
            return;
        case ValueKind::string:
            if (coder != nullptr) {
                append_hex_string(out, (*coder)(decode_string(value.text)));
            } else {
                out += value.text;
            }
            return;
        case ValueKind::name:
            append_name(out, value.text);
            return;
        case ValueKind::reference:
            // The reader makes references of unsigned integers only.
            append_reference(out, static_cast<std::uint64_t>(value.integer), value.generation);
            return;
        case ValueKind::array:
            out += '[';
            for (std::uint32_t k = 0; k < value.size; ++k) {
                if (k > 0) out += ' ';
                append_value(out, arena, arena.element(value, k), {}, coder);
            }
            out += ']';
            return;
        case ValueKind::dictionary: {
            out += "<<";
            std::unordered_set<std::string_view> written;
            // Seeding the set with the changed keys makes the dictionary's own pairs of those
            // names fail the insert below, also where a change only drops its key.
            for (const KeyChange& change : changes) written.insert(change.key);
            // From the last pair back, so that the last occurrence of a key
            // is the one written; then in their order again.
            std::vector<std::uint32_t> kept;
            // Testing before the decrement lets an unsigned index reach 0 and skips the body for
            // an empty dictionary. With the keys A, B, A it keeps the indexes 2 and 1, which the
            // next loop reads backwards as B, A.
            for (std::uint32_t k = value.size; k-- > 0;) {
                if (written.insert(arena.key(value, k).text).second) kept.push_back(k);
            }
            for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
                out += ' ';
                append_name(out, arena.key(value, *it).text);
                out += ' ';
                append_value(out, arena, arena.value(value, *it), {}, coder);
            }
            // The changes are not compared with each other, so the span must name each key once
            // for the dictionary to do so.
            for (const KeyChange& change : changes) {
                if (change.value.empty()) continue;
                out += ' ';
                append_name(out, change.key);
                out += ' ';
                out += change.value;
            }
            out += " >>";
            return;
        }
    }
}

}  // namespace nelvo::detail
