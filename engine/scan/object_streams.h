// Compressed object streams ("/Type /ObjStm"): finding their data in the raw
// bytes, inflating it, and listing the objects packed inside. Since PDF 1.5
// most producers keep the bulk of a document's objects there, where a scan
// for "N G obj" headers cannot see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_window.h"
#include "object_scan.h"
#include "security_handler.h"

namespace nelvo::detail {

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

// Compressed bytes [begin, end) of the input, read through `window`.
struct CompressedRange {
    ByteWindow& window;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// zlib inflation of `compressed`, at most `limit` bytes. Nothing on a data
// error; a stream that ends early gives what was inflated so far, and bytes
// after the end of the compressed stream are ignored.
std::optional<std::string> inflate_stream(std::string_view compressed, std::size_t limit);
std::optional<std::string> inflate_stream(const CompressedRange& compressed, std::size_t limit);

// Inflates `compressed` as inflate_stream does, at most `limit` bytes, but
// hands them to `take` a part at a time instead of keeping them: rows
// checked as they come out take one part of memory, not the whole data.
// False on a data error, or once `take` returns false.
bool inflate_in_parts(const CompressedRange& compressed, std::size_t limit,
                      const std::function<bool(std::string_view)>& take);

// True when `compressed` inflates without a data error up to the end of its
// zlib stream. Reads at most `budget` inflated bytes (and counts them off);
// when the budget runs out the data are taken as sound.
bool inflates_whole(const CompressedRange& compressed, std::size_t& budget);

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

// Inflates the data of the object stream `object` (a complete stream whose
// dictionary names /N and /First), decoding at most `limit` bytes, and lists
// its members. Nothing when the stream cannot be read: its end is not
// confirmed, its filter is not /FlateDecode, /DecodeParms is present, or its
// data are damaged. With `key`, the data are decrypted first: an encrypted
// file's streams are encrypted as a whole, and the objects packed inside
// are not encrypted again.
std::optional<ObjectStream> read_object_stream(const ByteSource& source, const ObjectScan& scan,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key = nullptr);
// The same with the stream's extent given, for a reader that must not
// touch the scan while others add to it.
std::optional<ObjectStream> read_object_stream(const ByteSource& source, const StreamExtent& extent,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key = nullptr);
std::optional<ObjectStream> read_object_stream(std::string_view data, const ObjectScan& scan,
                                               const ScannedObject& object, std::size_t limit,
                                               const FileKey* key = nullptr);

}  // namespace nelvo::detail
