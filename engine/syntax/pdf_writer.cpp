/*
 * Turns values and object frames into PDF bytes appended to the caller's string. append_value does
 * the main work: it switches on a value's kind, calls itself for what arrays and dictionaries
 * hold, and leaves names, references and recoded strings to the small appenders. A whole object
 * needs the calls in order: header, value, for a stream its start, data and end, then the object's
 * end. No state is kept between calls.
 */
#include "pdf_writer.h"

#include <charconv>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nelvo::detail {

// The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
// room here. It writes no terminating zero, hence the append up to its end pointer.
void append_integer(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_name(std::string& out, std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '/';
    for (const char c : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and the shift below would
        // index before the table. Unsigned, it is written #E9, and a space #20.
        const auto byte = static_cast<unsigned char>(c);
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

namespace {

// The digits of a reference read from `text` ("N G R", with white space and
// comments between): its number's and its generation's.
std::pair<std::string_view, std::string_view> reference_digits(std::string_view text) {
    const auto digits_from = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end;
    };
    const std::size_t number_end = digits_from(0);
    std::size_t at = number_end;
    // Digits inside a comment must not count: in "12 % 7", a line end and "0 R", the skip passes
    // the 7 and stops at the 0. Without a second number it runs to the end and the generation
    // comes back empty.
    while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) {
        if (text[at] == '%') {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else {
            ++at;
        }
    }
    return {text.substr(0, number_end), text.substr(at, digits_from(at) - at)};
}

}  // namespace

void append_object_header(std::string& out, std::uint64_t number, std::uint64_t generation) {
    append_integer(out, number);
    out += ' ';
    append_integer(out, generation);
    out += " obj\n";
}

// The data must follow at once; this last line feed and the one before "endstream" are not counted
// in the stream's /Length.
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
            // The reader makes references of unsigned integers only, and
            // holds a number too long for 63 bits or a generation too long
            // for 32 at the largest value it can: such a reference is written
            // with the digits it was read with, which name no object either.
            if (value.integer == std::numeric_limits<std::int64_t>::max() ||
                value.generation == std::numeric_limits<std::uint32_t>::max()) {
                // A number such as 99999999999999999999 keeps its twenty digits this way. If
                // either number is not found in the text, the held values are written below.
                if (const auto [number, generation] = reference_digits(value.text);
                    !number.empty() && !generation.empty()) {
                    out.append(number).append(" ").append(generation).append(" R");
                    return;
                }
            }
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
            // Entering the changed keys first makes the dictionary's own pairs with them fail the
            // insert below, also where a change only drops its key.
            for (const KeyChange& change : changes) written.insert(change.key);
            // From the last pair back, so that the last occurrence of a key
            // is the one written; then in their order again.
            std::vector<std::uint32_t> kept;
            // For /A 1 /B 2 /A 3 this keeps pairs 2 and 1 and refuses pair 0; read backwards, the
            // output is /B 2 /A 3.
            for (std::uint32_t k = value.size; k-- > 0;) {
                if (written.insert(arena.key(value, k).text).second) kept.push_back(k);
            }
            for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
                out += ' ';
                append_name(out, arena.key(value, *it).text);
                out += ' ';
                append_value(out, arena, arena.value(value, *it), {}, coder);
            }
            // These values go out as given, past the coder, so a string in one must already be in
            // its final form. A key listed twice in changes is written twice.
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
