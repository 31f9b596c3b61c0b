#include "object_streams.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "byte_rules.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// zlib counts its buffers in 32-bit units; larger inputs are fed in parts.
constexpr std::size_t MAX_INFLATE_CHUNK = std::size_t{1} << 30;
constexpr std::size_t FIRST_OUTPUT_CHUNK = 16 * 1024;

}  // namespace

std::optional<std::string> inflate_stream(std::string_view compressed, std::size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out;
    std::size_t fed = 0;
    bool readable = true;
    while (out.size() < limit) {
        if (stream.avail_in == 0 && fed < compressed.size()) {
            const std::size_t chunk = std::min(compressed.size() - fed, MAX_INFLATE_CHUNK);
            // zlib never writes through next_in; its type is merely not const.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        const std::size_t used = out.size();
        const std::size_t room =
            std::min({limit - used, std::max(used, FIRST_OUTPUT_CHUNK), MAX_INFLATE_CHUNK});
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - stream.avail_out);
        if (status == Z_STREAM_END) break;
        if (status == Z_OK) continue;
        // No progress with room to write: the input is used up, so the
        // stream was cut short. What was inflated so far stands.
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            if (fed < compressed.size()) continue;
            break;
        }
        readable = false;
        break;
    }
    inflateEnd(&stream);
    if (!readable) return std::nullopt;
    return out;
}

bool inflates_whole(std::string_view compressed, std::size_t& budget) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return true;
    // The inflated bytes are not kept: only whether they come out whole.
    char scratch[16 * 1024];
    std::size_t fed = 0;
    bool whole = false;
    while (budget > 0) {
        if (stream.avail_in == 0) {
            if (fed >= compressed.size()) break;  // cut short before its end
            const std::size_t chunk = std::min(compressed.size() - fed, MAX_INFLATE_CHUNK);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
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

std::optional<std::vector<PackedObject>> parse_members(std::string_view decoded,
                                                       std::uint64_t count, std::uint64_t first) {
    // The pairs' header must be there whole; and 2 x N runs of digits need at
    // least 4 x N - 1 bytes, which bounds N before anything is allocated.
    if (first > decoded.size()) return std::nullopt;
    if (count > (first + 1) / 4) return std::nullopt;
    const std::string_view header = decoded.substr(0, first);
    const auto is_token_byte = [](unsigned char c) { return !is_pdf_space(c); };

    std::vector<PackedObject> members;
    members.reserve(count);
    std::size_t pos = 0;
    std::uint64_t previous = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t values[2] = {0, 0};
        for (std::uint64_t& value : values) {
            const std::size_t start = skip_forward(header, pos, is_pdf_space);
            pos = skip_forward(header, start, is_token_byte);
            const std::string_view token = header.substr(start, pos - start);
            if (token.empty() || skip_forward(token, 0, is_digit) != token.size()) {
                return std::nullopt;
            }
            value = number_value(token);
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

std::optional<ObjectStream> read_object_stream(std::string_view data, const ObjectScan& scan,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key) {
    if (object.stream == NO_STREAM) return std::nullopt;
    const StreamExtent& extent = scan.streams[object.stream];
    if (!extent.confirmed || !extent.has_count_and_first || extent.decode_parms ||
        extent.filter == StreamFilter::other) {
        return std::nullopt;
    }
    std::string_view bytes = data.substr(extent.data_begin, extent.data_end - extent.data_begin);
    // As long as the data: decryption adds nothing.
    std::optional<std::string> decrypted;
    if (key != nullptr) {
        decrypted = decrypt_stream(*key, object.number, object.generation, bytes);
        if (!decrypted) return std::nullopt;
        bytes = *decrypted;
    }
    ObjectStream stream{object.number, object.offset, {}, {}};
    if (extent.filter == StreamFilter::flate) {
        auto decoded = inflate_stream(bytes, limit);
        if (!decoded) return std::nullopt;
        stream.decoded = std::move(*decoded);
    } else {
        stream.decoded = std::string(bytes.substr(0, limit));
    }
    auto members = parse_members(stream.decoded, extent.count, extent.first);
    if (!members) return std::nullopt;
    stream.members = std::move(*members);
    return stream;
}

}  // namespace nelvo::detail
