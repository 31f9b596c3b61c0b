#include "object_streams.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "byte_rules.h"

namespace nelvo::detail {

namespace {

// zlib counts its buffers in 32-bit units; larger inputs are fed in parts.
constexpr std::size_t MAX_INFLATE_CHUNK = std::size_t{1} << 30;
constexpr std::size_t FIRST_OUTPUT_CHUNK = 16 * 1024;

bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

bool is_stream_padding(unsigned char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// The value of a run of digits; a run too long for 64 bits reads as the
// largest value, which lies beyond every bound that is checked against it.
std::uint64_t digits_value(std::string_view digits) {
    const ObjectNumber number = parse_object_number(digits);
    return number.fits() ? number.value : std::numeric_limits<std::uint64_t>::max();
}

// The first "{key}", optional whitespace, digits in `dictionary`; returns the
// digits. "/N" thus passes over "/Names", which no digits follow.
std::optional<std::string_view> key_digits(std::string_view dictionary, std::string_view key,
                                           std::size_t* digits_end = nullptr) {
    for (std::size_t pos = dictionary.find(key); pos != std::string_view::npos;
         pos = dictionary.find(key, pos + 1)) {
        const std::size_t start = skip_forward(dictionary, pos + key.size(), is_whitespace);
        const std::size_t end = skip_forward(dictionary, start, is_digit);
        if (end == start) continue;
        if (digits_end != nullptr) *digits_end = end;
        return dictionary.substr(start, end - start);
    }
    return std::nullopt;
}

// /Filter absent, /FlateDecode, or an array holding /FlateDecode alone.
std::optional<bool> read_filter(std::string_view dictionary) {
    const std::size_t key = dictionary.find("/Filter");
    if (key == std::string_view::npos) return false;
    std::size_t pos = skip_forward(dictionary, key + 7, is_whitespace);
    const bool in_array = starts_with_at(dictionary, pos, "[");
    if (in_array) pos = skip_forward(dictionary, pos + 1, is_whitespace);
    constexpr std::string_view FLATE = "/FlateDecode";
    if (!starts_with_at(dictionary, pos, FLATE) || !boundary_at(dictionary, pos + FLATE.size())) {
        return std::nullopt;
    }
    pos += FLATE.size();
    if (in_array) {
        pos = skip_forward(dictionary, pos, is_whitespace);
        if (!starts_with_at(dictionary, pos, "]")) return std::nullopt;
    }
    return true;
}

// The integer content of the object whose header stands at `offset`:
// "N G obj", optional whitespace, digits, optional whitespace, "endobj".
std::optional<std::uint64_t> integer_object(std::string_view data, std::uint64_t offset) {
    if (offset >= data.size()) return std::nullopt;
    const std::string_view window = data.substr(offset, LENGTH_OBJECT_WINDOW);
    std::size_t pos = skip_forward(window, 0, is_digit);
    pos = skip_forward(window, pos, is_blank);
    pos = skip_forward(window, pos, is_digit);
    pos = skip_forward(window, pos, is_blank);
    if (!starts_with_at(window, pos, "obj")) return std::nullopt;
    const std::size_t start = skip_forward(window, pos + 3, is_whitespace);
    const std::size_t end = skip_forward(window, start, is_digit);
    if (end == start) return std::nullopt;
    if (!starts_with_at(window, skip_forward(window, end, is_whitespace), "endobj")) {
        return std::nullopt;
    }
    return digits_value(window.substr(start, end - start));
}

// /Length as digits, or as "N G R" resolved through the index.
std::optional<std::uint64_t> read_length(std::string_view data, const ObjectIndex& index,
                                         std::string_view dictionary) {
    std::size_t end = 0;
    const auto digits = key_digits(dictionary, "/Length", &end);
    if (!digits) return std::nullopt;
    const std::size_t generation = skip_forward(dictionary, end, is_whitespace);
    const std::size_t generation_end = skip_forward(dictionary, generation, is_digit);
    const std::size_t r = skip_forward(dictionary, generation_end, is_whitespace);
    const bool is_reference = generation > end && generation_end > generation &&
                              r > generation_end && starts_with_at(dictionary, r, "R") &&
                              boundary_at(dictionary, r + 1);
    if (!is_reference) return digits_value(*digits);
    const IndexedObject* object = index.find(digits_value(*digits));
    if (object == nullptr) return std::nullopt;
    return integer_object(data, object->offset);
}

// Where "stream" and its line end stand within the dictionary window;
// returns the offset of "stream" and that of the first data byte.
std::optional<std::pair<std::size_t, std::size_t>> find_stream_keyword(std::string_view window) {
    constexpr std::string_view KEYWORD = "stream";
    for (std::size_t pos = window.find(KEYWORD); pos != std::string_view::npos;
         pos = window.find(KEYWORD, pos + 1)) {
        std::size_t eol = pos + KEYWORD.size();
        if (eol >= window.size() || !is_line_end(static_cast<unsigned char>(window[eol]))) continue;
        if (window[eol] == '\r' && eol + 1 < window.size() && window[eol + 1] == '\n') ++eol;
        return std::pair{pos, eol + 1};
    }
    return std::nullopt;
}

}  // namespace

std::size_t EndstreamFinder::next(std::size_t from) {
    // Nothing lies between the last search's start and what it found.
    if (searched_ && searched_from_ <= from && from <= found_) return found_;
    searched_ = true;
    searched_from_ = from;
    found_ = std::min(data_.find("endstream", from), data_.size());
    return found_;
}


std::optional<StreamData> find_stream_data(std::string_view data, const ObjectIndex& index,
                                           std::uint64_t offset, EndstreamFinder& endstreams) {
    if (offset >= data.size()) return std::nullopt;
    // One byte more than the window, so that a CR on its last byte can be
    // seen to be followed by an LF that lies outside it.
    const std::string_view window = data.substr(offset, STREAM_DICTIONARY_WINDOW + 1);
    auto keyword = find_stream_keyword(window);
    if (!keyword || keyword->second > STREAM_DICTIONARY_WINDOW) return std::nullopt;
    const std::string_view dictionary = window.substr(0, keyword->first);

    const auto count = key_digits(dictionary, "/N");
    const auto first = key_digits(dictionary, "/First");
    if (!count || !first) return std::nullopt;
    if (dictionary.find("/DecodeParms") != std::string_view::npos) return std::nullopt;
    const auto deflated = read_filter(dictionary);
    if (!deflated) return std::nullopt;

    const std::size_t begin = offset + keyword->second;
    std::size_t end = std::string_view::npos;
    if (const auto length = read_length(data, index, dictionary);
        length && *length <= data.size() - begin) {
        const std::size_t after = skip_forward(data, begin + *length, is_stream_padding);
        if (starts_with_at(data, after, "endstream")) end = begin + *length;
    }
    // A wrong or unknown /Length: the data run up to the next "endstream".
    if (end == std::string_view::npos) end = endstreams.next(begin);
    return StreamData{data.substr(begin, end - begin), *deflated, digits_value(*count),
                      digits_value(*first)};
}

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

std::optional<std::vector<PackedObject>> parse_members(std::string_view decoded,
                                                       std::uint64_t count, std::uint64_t first) {
    // The pairs' header must be there whole; and 2 x N runs of digits need at
    // least 4 x N - 1 bytes, which bounds N before anything is allocated.
    if (first > decoded.size()) return std::nullopt;
    if (count > (first + 1) / 4) return std::nullopt;
    const std::string_view header = decoded.substr(0, first);
    const auto is_token_byte = [](unsigned char c) { return !is_whitespace(c); };

    std::vector<PackedObject> members;
    members.reserve(count);
    std::size_t pos = 0;
    std::uint64_t previous = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t values[2] = {0, 0};
        for (std::uint64_t& value : values) {
            const std::size_t start = skip_forward(header, pos, is_whitespace);
            pos = skip_forward(header, start, is_token_byte);
            const std::string_view token = header.substr(start, pos - start);
            if (token.empty() || skip_forward(token, 0, is_digit) != token.size()) {
                return std::nullopt;
            }
            value = digits_value(token);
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

std::optional<ObjectStream> read_object_stream(std::string_view data, const ObjectIndex& index,
                                               const IndexedObject& object, std::size_t limit,
                                               EndstreamFinder& endstreams) {
    const auto found = find_stream_data(data, index, object.offset, endstreams);
    if (!found) return std::nullopt;
    ObjectStream stream{object.number, object.offset, {}, {}};
    if (found->deflated) {
        auto decoded = inflate_stream(found->bytes, limit);
        if (!decoded) return std::nullopt;
        stream.decoded = std::move(*decoded);
    } else {
        stream.decoded = std::string(found->bytes.substr(0, limit));
    }
    auto members = parse_members(stream.decoded, found->count, found->first);
    if (!members) return std::nullopt;
    stream.members = std::move(*members);
    return stream;
}

}  // namespace nelvo::detail
