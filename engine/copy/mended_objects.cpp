/*
 * Builds the text of objects defined anew, and beside it the list of their numbers and offsets and
 * the references each one makes. An object's value is fetched as raw bytes, from the input or from
 * a decoded object stream, parsed into an arena, and written out again with the changes applied.
 * Every definition, copied or new, is recorded through add_object before its text is appended,
 * because the current length of text_ serves as its offset.
 */
#include "mended_objects.h"

#include <span>

#include "pdf_syntax.h"
#include "pdf_writer.h"

namespace nelvo::detail {

// Keeps three lists in step: each call adds one object and one end mark, even when the value
// cannot be read and so gives no references. With two, none and one reference in three calls,
// reference_begins_ is {0, 2, 2, 3}, and references(1) is the empty range from 2 to 2.
void AppendedSection::add_object(std::uint64_t number, std::uint32_t generation, std::size_t offset,
                                 std::string_view value) {
    objects_.push_back(AppendedObject{number, generation, offset});
    // Read back as written: what a reader of the copy finds it refers to.
    ValueArena arena;
    ValueReader reader(value, 0, value.size());
    if (reader.read(arena)) {
        for (std::uint32_t k = 0; k < arena.size(); ++k) {
            const PdfValue& item = arena.at(k);
            if (item.kind == ValueKind::reference) {
                references_.push_back(static_cast<std::uint64_t>(item.integer));
            }
        }
    }
    reference_begins_.push_back(references_.size());
}

// For a packed object the bounds count within its container's decoded data, not within the input.
// A range that is reversed, cut short or past the end gives an empty view, which callers take as
// failure.
std::string_view AppendedSection::value_bytes(const ScannedObject& object) {
    const std::uint64_t value_begin = scan_.value_begin(object);
    const std::uint64_t value_end = scan_.value_end(object);
    if (value_end < value_begin) return {};
    if (!object.packed) {
        const std::string_view bytes = window_.view(value_begin, value_end);
        return bytes.size() == value_end - value_begin ? bytes : std::string_view{};
    }
    if (entries_ == nullptr) return {};
    auto it = decoded_.find(object.container());
    // Each container is decoded once and kept for the other objects it packs; a failed read is not
    // stored, so the next call tries again.
    if (it == decoded_.end()) {
        auto stream = read_object_stream_again(source_, scan_, *entries_, object.container());
        if (!stream) return {};
        it = decoded_.emplace(object.container(), std::move(stream->decoded)).first;
    }
    if (value_end > it->second.size()) return {};
    return std::string_view(it->second).substr(value_begin, value_end - value_begin);
}

// Passing the object's own number is what lets streams through define_copy.
bool AppendedSection::redefine(const ScannedObject& object, std::uint32_t generation,
                               const std::vector<KeyChange>& changes, const StringCoder* coder) {
    return define_copy(object, object.number, generation, changes, coder);
}

bool AppendedSection::define_copy(const ScannedObject& object, std::uint64_t number,
                                  std::uint32_t generation, const std::vector<KeyChange>& changes,
                                  const StringCoder* coder) {
    const bool stream = object.has_stream && !object.packed;
    // Stream data are copied as they are: under another number, an
    // encrypted file's would no longer decrypt.
    if (stream && number != object.number) return false;
    const std::string_view bytes = value_bytes(object);
    if (bytes.empty()) return false;
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    // As the scan read it: a key whose value was a stray token stays out.
    reader.pass_over_stray_values();
    const auto value = reader.read(arena);
    if (!value) return false;
    std::uint64_t stream_size = 0;
    std::vector<KeyChange> all = changes;
    if (stream) {
        const StreamExtent& extent = scan_.streams[scan_.stream_of(object)];
        if (!extent.confirmed) return false;
        stream_size = extent.data_end - extent.data_begin;
        all.push_back(KeyChange{"Length", std::to_string(stream_size)});
    }
    std::string body;
    append_object_header(body, number, generation);
    const std::size_t value_at = body.size();
    append_value(body, arena, arena.at(*value), all, coder);
    const std::size_t value_end = body.size();
    if (stream_size > 0 || object.has_stream) append_stream_start(body);
    // Tested before anything is recorded, so a refusal leaves the section unchanged. The stream's
    // size is compared alone first, so that a huge one cannot wrap the sum.
    if (stream_size > MAX_MENDED_BYTES ||
        text_.size() + body.size() + stream_size + 32 > MAX_MENDED_BYTES) {
        return false;
    }
    // Only the value goes in, without the header or the stream's start.
    add_object(number, generation, text_.size(),
               std::string_view(body).substr(value_at, value_end - value_at));
    text_ += body;
    if (stream) {
        const StreamExtent& extent = scan_.streams[scan_.stream_of(object)];
        const std::size_t at = text_.size();
        // The data are read straight into their place, with no second buffer.
        text_.resize(at + stream_size);
        source_.read(extent.data_begin, std::span<char>(text_.data() + at, stream_size));
        append_stream_end(text_);
    }
    append_object_end(text_);
    return true;
}

void AppendedSection::define(std::uint64_t number, const std::string& value) {
    add_object(number, 0, text_.size(), value);
    append_object_header(text_, number, 0);
    text_ += value;
    append_object_end(text_);
}

// Empty stands both for a missing key and for an object that cannot be read; keep_pages then goes
// on to the next ancestor.
std::string AppendedSection::value_of(const ScannedObject& object, std::string_view key) {
    const std::string_view bytes = value_bytes(object);
    if (bytes.empty()) return {};
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    reader.pass_over_stray_values();
    const auto value = reader.read(arena);
    if (!value) return {};
    const PdfValue* found = arena.find(arena.at(*value), key);
    if (found == nullptr) return {};
    std::string out;
    append_value(out, arena, *found);
    return out;
}

}  // namespace nelvo::detail
