#include "object_streams.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "byte_rules.h"
#include "byte_window.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// zlib counts its buffers in 32-bit units; larger inputs are fed in parts.
constexpr std::size_t MAX_INFLATE_CHUNK = std::size_t{1} << 30;
constexpr std::size_t FIRST_OUTPUT_CHUNK = 16 * 1024;
// What is read of a file's compressed data at a time.
constexpr std::size_t INPUT_PIECE = 1024 * 1024;

// Compressed bytes handed to zlib piece by piece: from memory, or from the
// input through a window.
class Pieces {
public:
    explicit Pieces(std::string_view bytes) : bytes_(bytes), end_(bytes.size()) {}
    explicit Pieces(const CompressedRange& range)
        : window_(&range.window), pos_(range.begin), end_(std::max(range.begin, range.end)) {}

    bool exhausted() const { return pos_ >= end_; }
    // The next piece; valid until the next call.
    std::string_view next() {
        if (window_ == nullptr) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(end_ - pos_, MAX_INFLATE_CHUNK));
            const std::string_view out = bytes_.substr(static_cast<std::size_t>(pos_), piece);
            pos_ += piece;
            return out;
        }
        const std::string_view out =
            window_->view(pos_, std::min(end_, pos_ + piece_size(INPUT_PIECE)));
        // A view that comes back empty before the end would feed nothing for
        // ever: the range is then taken as ending there.
        pos_ = out.empty() ? end_ : pos_ + out.size();
        return out;
    }

private:
    std::string_view bytes_;
    ByteWindow* window_ = nullptr;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
};

void feed(z_stream& stream, std::string_view piece) {
    // zlib never writes through next_in; its type is merely not const.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
}

// Inflates `pieces`, at most `limit` bytes, into where `output` says:
// `output.room(most)` gives a place for at most `most` more bytes and
// `output.took(place, bytes)` is told how many came there, and says whether
// to go on. False on a data error, or once `took` says no; a stream that
// ends early gives what was inflated so far, and bytes after the end of the
// compressed stream are ignored.
template <typename Output>
bool inflate_into(Pieces pieces, std::size_t limit, Output& output) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::size_t inflated = 0;
    bool readable = true;
    while (inflated < limit) {
        if (stream.avail_in == 0 && !pieces.exhausted()) feed(stream, pieces.next());
        const std::span<char> place = output.room(std::min(limit - inflated, MAX_INFLATE_CHUNK));
        stream.next_out = reinterpret_cast<Bytef*>(place.data());
        stream.avail_out = static_cast<uInt>(place.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = place.size() - stream.avail_out;
        inflated += produced;
        if (!output.took(place, produced)) {
            readable = false;
            break;
        }
        if (status == Z_STREAM_END) break;
        if (status == Z_OK) continue;
        // No progress with room to write: the input is used up, so the
        // stream was cut short. What was inflated so far stands.
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            if (!pieces.exhausted()) continue;
            break;
        }
        readable = false;
        break;
    }
    inflateEnd(&stream);
    return readable;
}

// Into one string, grown as the data come: zlib writes where they stay.
struct WholeOutput {
    std::string out;
    std::span<char> room(std::size_t most) {
        const std::size_t used = out.size();
        const std::size_t more = std::min(most, std::max(used, FIRST_OUTPUT_CHUNK));
        out.resize(used + more);
        return {out.data() + used, more};
    }
    bool took(std::span<char> place, std::size_t bytes) {
        out.resize(out.size() - (place.size() - bytes));
        return true;
    }
};

// What inflate_in_parts hands on at a time.
constexpr std::size_t PART_BYTES = 64 * 1024;

// Into one part after another, each handed on.
struct PartsOutput {
    const std::function<bool(std::string_view)>& take;
    // Left unset: zlib fills what is handed on.
    std::unique_ptr<char[]> part{new char[PART_BYTES]};
    std::span<char> room(std::size_t most) { return {part.get(), std::min(most, PART_BYTES)}; }
    bool took(std::span<char> place, std::size_t bytes) {
        return bytes == 0 || take(std::string_view(place.data(), bytes));
    }
};

std::optional<std::string> inflate_pieces(Pieces pieces, std::size_t limit) {
    WholeOutput output;
    if (!inflate_into(pieces, limit, output)) return std::nullopt;
    return std::move(output.out);
}

bool inflates_whole_pieces(Pieces pieces, std::size_t& budget) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return true;
    // The inflated bytes are not kept: only whether they come out whole.
    char scratch[16 * 1024];
    bool whole = false;
    while (budget > 0) {
        if (stream.avail_in == 0) {
            if (pieces.exhausted()) break;  // cut short before its end
            feed(stream, pieces.next());
        }
        const std::size_t room = std::min(sizeof scratch, budget);
        stream.next_out = reinterpret_cast<Bytef*>(scratch);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        budget -= room - stream.avail_out;
        if (status == Z_STREAM_END) {
            whole = true;
            break;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in == 0)) break;
    }
    if (budget == 0 && !whole) whole = true;
    inflateEnd(&stream);
    return whole;
}

}  // namespace

std::optional<std::string> inflate_stream(std::string_view compressed, std::size_t limit) {
    return inflate_pieces(Pieces(compressed), limit);
}

std::optional<std::string> inflate_stream(const CompressedRange& compressed, std::size_t limit) {
    return inflate_pieces(Pieces(compressed), limit);
}

bool inflate_in_parts(const CompressedRange& compressed, std::size_t limit,
                      const std::function<bool(std::string_view)>& take) {
    PartsOutput output{take};
    return inflate_into(Pieces(compressed), limit, output);
}

bool inflates_whole(const CompressedRange& compressed, std::size_t& budget) {
    return inflates_whole_pieces(Pieces(compressed), budget);
}

std::optional<std::vector<PackedObject>> parse_members(std::string_view decoded,
                                                       std::uint64_t count, std::uint64_t first) {
    // The pairs' header must be there whole; and 2 x N runs of digits need at
    // least 4 x N - 1 bytes, which bounds N before anything is allocated.
    if (first > decoded.size()) return std::nullopt;
    if (count > (first + 1) / 4) return std::nullopt;
    const std::string_view header = decoded.substr(0, first);

    std::vector<PackedObject> members;
    members.reserve(count);
    std::size_t pos = 0;
    std::uint64_t previous = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t values[2] = {0, 0};
        for (std::uint64_t& value : values) {
            // A run of bytes up to white space or the header's end, each a digit.
            const std::size_t start = skip_forward(header, pos, is_pdf_space);
            pos = skip_forward(header, start, is_digit);
            if (pos == start ||
                (pos < header.size() && !is_pdf_space(static_cast<unsigned char>(header[pos])))) {
                return std::nullopt;
            }
            value = run_value(header.substr(start, pos - start));
        }
        // Offsets must increase: each object's bytes run up to the next one's
        // offset, and a pair header whose offsets go back is no index of the
        // data but noise, through which no reader finds the objects either.
        if (k > 0 && values[1] <= previous) return std::nullopt;
        previous = values[1];
        const std::size_t begin = static_cast<std::size_t>(
            std::min<std::uint64_t>(decoded.size() - first, values[1]) + first);
        if (!members.empty()) members.back().end = begin;
        members.push_back(PackedObject{values[0], begin, decoded.size()});
    }
    return members;
}

std::optional<ObjectStream> read_object_stream(const ByteSource& source, const ObjectScan& scan,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key) {
    const std::uint32_t extent = scan.stream_of(object);
    if (extent == NO_STREAM) return std::nullopt;
    return read_object_stream(source, scan.streams[extent], object, limit, key);
}

std::optional<ObjectStream> read_object_stream(const ByteSource& source, const StreamExtent& extent,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key) {
    if (!extent.confirmed || !extent.has_count_and_first || extent.decode_parms ||
        extent.filter == StreamFilter::other) {
        return std::nullopt;
    }
    ObjectStream stream{object.number, object.offset(), {}, {}};
    const std::uint64_t begin = extent.data_begin;
    const std::uint64_t end = std::max(extent.data_begin, extent.data_end);
    if (key != nullptr) {
        // Decrypted as a whole. Deflate data never come out much shorter
        // than they go in, so no more of them than this can inflate within
        // the limit, nor plain data be kept.
        const std::uint64_t most = std::uint64_t{limit} + limit / 8 + 64 * 1024;
        const std::string bytes = read_bytes(source, begin, std::min(end, begin + most));
        // As long as the data: decryption adds nothing.
        const auto decrypted = decrypt_stream(*key, object.number, object.generation, bytes);
        if (!decrypted) return std::nullopt;
        if (extent.filter == StreamFilter::flate) {
            auto decoded = inflate_stream(*decrypted, limit);
            if (!decoded) return std::nullopt;
            stream.decoded = std::move(*decoded);
        } else {
            stream.decoded = decrypted->substr(0, limit);
        }
    } else if (extent.filter == StreamFilter::flate) {
        ByteWindow window(source);
        auto decoded = inflate_stream(CompressedRange{window, begin, end}, limit);
        if (!decoded) return std::nullopt;
        stream.decoded = std::move(*decoded);
    } else {
        stream.decoded = read_bytes(source, begin, std::min<std::uint64_t>(end, begin + limit));
    }
    auto members = parse_members(stream.decoded, extent.count, extent.first);
    if (!members) return std::nullopt;
    stream.members = std::move(*members);
    return stream;
}

std::optional<ObjectStream> read_object_stream(std::string_view data, const ObjectScan& scan,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key) {
    return read_object_stream(memory_source(data), scan, object, limit, key);
}

}  // namespace nelvo::detail
