#include "mended_objects.h"

#include <span>
#include <unordered_set>

#include "pdf_syntax.h"

namespace nelvo::detail {

std::string name_syntax(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '#' && is_pdf_regular(byte)) {
            out += c;
        } else {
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
        case ValueKind::null:
            out += "null";
            return;
        case ValueKind::boolean:
            out += value.boolean ? "true" : "false";
            return;
        case ValueKind::integer:
        case ValueKind::real:
        case ValueKind::string:
            out += value.text;
            return;
        case ValueKind::name:
            out += name_syntax(value.text);
            return;
        case ValueKind::reference:
            out += std::to_string(value.integer) + " " + std::to_string(value.generation) + " R";
            return;
        case ValueKind::array:
            out += '[';
            for (std::uint32_t k = 0; k < value.size; ++k) {
                if (k > 0) out += ' ';
                write_value(arena, arena.element(value, k), out);
            }
            out += ']';
            return;
        case ValueKind::dictionary: {
            out += "<<";
            std::unordered_set<std::string_view> written;
            if (changes != nullptr) {
                for (const KeyChange& change : *changes) written.insert(change.key);
            }
            // From the last pair back, so that the last occurrence of a key
            // is the one written; then in their order again.
            std::vector<std::uint32_t> kept;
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

std::string_view AppendedSection::value_bytes(const ScannedObject& object) {
    if (object.value_end < object.value_begin) return {};
    if (!object.packed) {
        const std::string_view bytes = window_.view(object.value_begin, object.value_end);
        return bytes.size() == object.value_end - object.value_begin ? bytes : std::string_view{};
    }
    if (entries_ == nullptr) return {};
    const auto it = entries_->decoded.find(object.container);
    if (it == entries_->decoded.end() || object.value_end > it->second.size()) return {};
    return std::string_view(it->second)
        .substr(object.value_begin, object.value_end - object.value_begin);
}

bool AppendedSection::redefine(const ScannedObject& object, std::uint32_t generation,
                               const std::vector<KeyChange>& changes) {
    const std::string_view bytes = value_bytes(object);
    if (bytes.empty()) return false;
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    const auto value = reader.read(arena);
    if (!value) return false;
    std::uint64_t stream_size = 0;
    std::vector<KeyChange> all = changes;
    const bool stream = object.stream != NO_STREAM && !object.packed;
    if (stream) {
        const StreamExtent& extent = scan_.streams[object.stream];
        if (!extent.confirmed) return false;
        stream_size = extent.data_end - extent.data_begin;
        all.push_back(KeyChange{"Length", std::to_string(stream_size)});
    }
    std::string body = std::to_string(object.number) + " " + std::to_string(generation) + " obj\n";
    write_value(arena, arena.at(*value), body,
                arena.at(*value).kind == ValueKind::dictionary ? &all : nullptr);
    if (stream_size > 0 || object.stream != NO_STREAM) body += "\nstream\n";
    if (stream_size > MAX_MENDED_BYTES ||
        text_.size() + body.size() + stream_size + 32 > MAX_MENDED_BYTES) {
        return false;
    }
    objects_.push_back(AppendedObject{object.number, generation, text_.size()});
    text_ += body;
    if (stream) {
        const StreamExtent& extent = scan_.streams[object.stream];
        const std::size_t at = text_.size();
        text_.resize(at + stream_size);
        source_.read(extent.data_begin, std::span<char>(text_.data() + at, stream_size));
        text_ += "\nendstream";
    }
    text_ += "\nendobj\n";
    return true;
}

void AppendedSection::define(std::uint64_t number, const std::string& value) {
    objects_.push_back(AppendedObject{number, 0, text_.size()});
    text_ += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
}

std::string AppendedSection::value_of(const ScannedObject& object, std::string_view key) {
    const std::string_view bytes = value_bytes(object);
    if (bytes.empty()) return {};
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    const auto value = reader.read(arena);
    if (!value) return {};
    const PdfValue* found = arena.find(arena.at(*value), key);
    if (found == nullptr) return {};
    std::string out;
    write_value(arena, *found, out);
    return out;
}

}  // namespace nelvo::detail
