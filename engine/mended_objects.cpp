/*
 * Writes new definitions of objects as PDF text, gathered in one growing text beside a list that
 * records where each begins. An object's current value is parsed from its source bytes into an
 * arena, then written back by one recursive writer, which also applies key changes. Sources are
 * either the file itself or the decoded text of an object stream, and one lookup chooses between
 * them for rewriting and for reading a single key. Input that cannot be used gives false or an
 * empty text, and the gathered text then stays as it was.
 */
#include "mended_objects.h"

#include <unordered_set>

#include "pdf_syntax.h"

namespace nelvo::detail {

std::string name_syntax(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "/";
    for (const char c : name) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // index HEX out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '#' && is_pdf_regular(byte)) {
            out += c;
        } else {
            // A space (0x20) gives "#20", so the name "A B" becomes "/A#20B". The '#' itself is
            // escaped too, as "#23", or a reader would take it for the start of an escape.
            out += '#';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    return out;
}

namespace {

// Writes `value` as PDF syntax: every dictionary with each key once, the
// last occurrence winning; `changes` apply to the outermost dictionary.
// Recursion is bounded by MAX_VALUE_DEPTH, as the reading was.
void write_value(const ValueArena& arena, const PdfValue& value, std::string& out,
                 const std::vector<KeyChange>* changes = nullptr) {
    switch (value.kind) {
        case ValueKind::null: out += "null"; return;
        case ValueKind::boolean: out += value.boolean ? "true" : "false"; return;
        case ValueKind::integer:
        case ValueKind::real:
        // Numbers and strings go out as the text the reader kept, so a real is not rounded by a
        // conversion.
        case ValueKind::string: out += value.text; return;
        case ValueKind::name: out += name_syntax(value.text); return;
        case ValueKind::reference:
            out += std::to_string(value.integer) + " " + std::to_string(value.generation) + " R";
            return;
        case ValueKind::array:
            out += '[';
            for (std::uint32_t k = 0; k < value.size; ++k) {
                if (k > 0) out += ' ';
                // Nested values get no `changes`: a key such as Length in an inner dictionary
                // keeps its own value.
                write_value(arena, arena.element(value, k), out);
            }
            out += ']';
            return;
        case ValueKind::dictionary: {
            out += "<<";
            std::unordered_set<std::string_view> written;
            if (changes != nullptr) {
                // Marking the changed keys as written drops their old pairs in the loop below.
                for (const KeyChange& change : *changes) written.insert(change.key);
            }
            // From the last pair back, so that the last occurrence of a key
            // is the one written; then in their order again.
            std::vector<std::uint32_t> kept;
            // With /A 1 /B 2 /A 3, `kept` becomes 2, 1 and pair 0 is refused; read in reverse it
            // gives /B 2 /A 3.
            for (std::uint32_t k = value.size; k-- > 0;) {
                if (written.insert(arena.key(value, k).text).second) kept.push_back(k);
            }
            for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
                out += ' ';
                out += name_syntax(arena.key(value, *it).text);
                out += ' ';
                write_value(arena, arena.value(value, *it), out);
            }
            if (changes != nullptr) {
                for (const KeyChange& change : *changes) {
                    // An empty value removes the key: its old pair is already dropped and no new
                    // one is written.
                    if (change.value.empty()) continue;
                    out += ' ' + name_syntax(change.key) + ' ' + change.value;
                }
            }
            out += " >>";
            return;
        }
    }
}

}  // namespace

// An object's value offsets count within the text returned here. For a packed object that is its
// container's decoded text, not the file, and an empty view means that it is not at hand.
std::string_view AppendedSection::source_of(const ScannedObject& object) const {
    if (!object.packed) return data_;
    if (entries_ == nullptr) return {};
    const auto it = entries_->decoded.find(object.container);
    return it == entries_->decoded.end() ? std::string_view{} : std::string_view(it->second);
}

// Parses the value again and writes it under the same number with the given generation. Each
// refusal comes before `objects_` or `text_` is touched, so false leaves the section unchanged.
bool AppendedSection::redefine(const ScannedObject& object, std::uint32_t generation,
                               const std::vector<KeyChange>& changes) {
    const std::string_view source = source_of(object);
    if (source.empty() || object.value_end > source.size()) return false;
    ValueArena arena;
    ValueReader reader(source, object.value_begin, object.value_end);
    const auto value = reader.read(arena);
    if (!value) return false;
    std::string_view stream_data;
    std::vector<KeyChange> all = changes;
    if (object.stream != NO_STREAM && !object.packed) {
        const StreamExtent& extent = scan_.streams[object.stream];
        // Without a confirmed extent there is no telling which bytes belong to the stream.
        if (!extent.confirmed) return false;
        stream_data = data_.substr(extent.data_begin, extent.data_end - extent.data_begin);
        // The length is counted from the bytes copied, so it replaces whatever the old dictionary
        // claimed.
        all.push_back(KeyChange{"Length", std::to_string(stream_data.size())});
    }
    std::string body = std::to_string(object.number) + " " + std::to_string(generation) + " obj\n";
    // Key changes have a place only in a dictionary; another kind of value is written as it was
    // read.
    write_value(arena, arena.at(*value), body,
                arena.at(*value).kind == ValueKind::dictionary ? &all : nullptr);
    if (!stream_data.empty() || object.stream != NO_STREAM) body += "\nstream\n";
    // The 32 leaves room for the closing "\nendstream" and "\nendobj\n", 18 bytes together.
    if (text_.size() + body.size() + stream_data.size() + 32 > MAX_MENDED_BYTES) return false;
    // The offset is taken before the text grows, so it points at the first digit of the object's
    // number, counted from the start of `text_`.
    objects_.push_back(AppendedObject{object.number, generation, text_.size()});
    text_ += body;
    if (object.stream != NO_STREAM && !object.packed) {
        text_ += stream_data;
        text_ += "\nendstream";
    }
    text_ += "\nendobj\n";
    return true;
}

// `value` goes in as it stands, so it must already be PDF syntax, such as value_of returns. The
// generation is 0.
void AppendedSection::define(std::uint64_t number, const std::string& value) {
    objects_.push_back(AppendedObject{number, 0, text_.size()});
    text_ += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
}

// Gives the key's value written anew as PDF syntax, or an empty text when the object cannot be
// read or lacks the key. A reference is not followed: it comes back as, say, "12 0 R".
std::string AppendedSection::value_of(const ScannedObject& object, std::string_view key) {
    const std::string_view source = source_of(object);
    if (source.empty() || object.value_end > source.size()) return {};
    ValueArena arena;
    ValueReader reader(source, object.value_begin, object.value_end);
    const auto value = reader.read(arena);
    if (!value) return {};
    const PdfValue* found = arena.find(arena.at(*value), key);
    if (found == nullptr) return {};
    std::string out;
    write_value(arena, *found, out);
    return out;
}

}  // namespace nelvo::detail
