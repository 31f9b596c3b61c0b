// Compressed object streams ("/Type /ObjStm"): finding their data in the raw
// bytes, inflating it, and listing the objects packed inside. Since PDF 1.5
// most producers keep the bulk of a document's objects there, where a scan
// for "N G obj" headers cannot see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object_index.h"

namespace nelvo::detail {

// The dictionary of a stream ends at "stream" and its line end, which must
// lie within this many bytes of the header: an object stream's dictionary is
// a few short keys, and a longer search would run into the data of others.
inline constexpr std::size_t STREAM_DICTIONARY_WINDOW = 4096;
// An indirect /Length object is "N G obj 1234 endobj"; anything that needs
// more room is no plain integer.
inline constexpr std::size_t LENGTH_OBJECT_WINDOW = 200;
// What one stream is inflated to at most. Producers pack a few hundred small
// dictionaries into each stream, far below this; the cap keeps a hostile
// stream (zlib inflates up to about 1000 times its input) from taking more
// memory than this beyond the input. Bytes past it are treated as the end of
// a truncated stream.
inline constexpr std::size_t MAX_INFLATED_STREAM = 32 * 1024 * 1024;
// What all the streams of one file are inflated to at most, together. It
// bounds the time a file of many small bombs can take (a second or two);
// a real file's object streams hold its dictionaries only, a small share of
// this even for very large documents.
inline constexpr std::size_t MAX_INFLATED_TOTAL = 512 * 1024 * 1024;

// Finds the first "endstream" at or after a position. Object streams are read
// in file order, so one finder serves them all and keeps the searches linear
// in the data, however many streams lack an "endstream" of their own.
class EndstreamFinder {
public:
    explicit EndstreamFinder(std::string_view data) : data_(data) {}
    // data.size() when there is none.
    std::size_t next(std::size_t from);

private:
    std::string_view data_;
    bool searched_ = false;
    std::size_t searched_from_ = 0;
    std::size_t found_ = 0;
};

// Where an object stream's data lie in the input, and how they are encoded.
struct StreamData {
    std::string_view bytes;  // the raw data, still compressed when `deflated`
    bool deflated = false;
    std::uint64_t count = 0;  // /N
    std::uint64_t first = 0;  // /First
};

// Reads the dictionary of the object stream whose header stands at `offset`
// and finds its data. Nothing when /N or /First is missing, the filter is not
// /FlateDecode, or /DecodeParms is present.
std::optional<StreamData> find_stream_data(std::string_view data, const ObjectIndex& index,
                                           std::uint64_t offset, EndstreamFinder& endstreams);

// zlib inflation of `compressed`, at most `limit` bytes. Nothing on a data
// error; a stream that ends early gives what was inflated so far, and bytes
// after the end of the compressed stream are ignored.
std::optional<std::string> inflate_stream(std::string_view compressed, std::size_t limit);

// One object packed in a stream: its number and where its bytes lie in the
// stream's decoded data. A number too long for 64 bits reads as the largest
// value, above every bound.
struct PackedObject {
    std::uint64_t number = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct ObjectStream {
    std::uint64_t number = 0;  // the stream's own object number
    std::uint64_t offset = 0;  // of its header
    std::string decoded;
    // One per pair of the stream's header, in order: member k is the object
    // at index k.
    std::vector<PackedObject> members;

    std::string_view bytes_of(const PackedObject& member) const {
        return std::string_view(decoded).substr(member.begin, member.end - member.begin);
    }
};

// Splits the decoded data into the objects it packs. Nothing when the first
// /First bytes do not begin with 2 x /N runs of digits, or when the offsets do
// not increase.
std::optional<std::vector<PackedObject>> parse_members(std::string_view decoded,
                                                       std::uint64_t count, std::uint64_t first);

// All of the above for the indexed object `object`, decoding at most `limit`
// bytes. Nothing when the stream cannot be read.
std::optional<ObjectStream> read_object_stream(std::string_view data, const ObjectIndex& index,
                                               const IndexedObject& object, std::size_t limit,
                                               EndstreamFinder& endstreams);

}  // namespace nelvo::detail
