// Whether a stream's data decode whole through their filters: the check that
// finds a byte altered inside a compressed content stream, image or font,
// whose /Length is right and whose reader would draw garbage from it.
//
// The data are read in pieces and decoded as they come, each filter's output
// feeding the next filter piece by piece and then thrown away: a stream of
// any length takes a few buffers. Filters that carry no integrity a reader
// could check, or that the engine does not decode, end the check there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "byte_source.h"
#include "stream_decryptor.h"

namespace nelvo::detail {

enum class Filter : std::uint8_t { flate, lzw, ascii85, ascii_hex, run_length, dct, unchecked };

// The filter for a /Filter name without its slash (the full name or its
// abbreviation Fl, LZW, A85, AHx, RL, DCT); unchecked for any other name
// (CCITTFaxDecode, JBIG2Decode, JPXDecode, Crypt, unknown ones).
Filter filter_named(std::string_view name_without_slash);

struct FilterStep {
    Filter filter = Filter::unchecked;
    // LZW's /EarlyChange: 1 unless the /DecodeParms say 0.
    bool early_change = true;
};

enum class DataCheck { whole, damaged };

// Reads the bytes [begin, end) of `source` in pieces, decrypts them first
// with `decryptor` when it is not null, then decodes them through `filters`
// in order, and stops at the first fault. Damaged when a filter meets data
// it cannot decode, when the data end before a filter's format ends (where
// the format shows it), or when the decryption fails. Keeps no state beyond
// the call, so that threads may check streams of one source at once. Throws
// what the source's read throws.
DataCheck check_stream_data(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
                            std::span<const FilterStep> filters,
                            StreamDecryptor* decryptor = nullptr);

// What the checks of one stream after another on one thread set up once:
// zlib's state (7 KiB) and window (32 KiB), allocated for every stream
// otherwise, which for a hundred thousand small content streams cost more
// than inflating them. Each stream's check starts from it reset, as from
// new. One per thread: it is not shared.
class StreamCheckState {
public:
    StreamCheckState();
    ~StreamCheckState();
    StreamCheckState(const StreamCheckState&) = delete;
    StreamCheckState& operator=(const StreamCheckState&) = delete;

    struct Inflaters;

private:
    friend DataCheck check_stream_data(const ByteSource&, std::uint64_t, std::uint64_t,
                                       std::span<const FilterStep>, StreamDecryptor*,
                                       StreamCheckState&);
    std::unique_ptr<Inflaters> inflaters_;
};

// As above, setting up no more than `state` lacks.
DataCheck check_stream_data(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
                            std::span<const FilterStep> filters, StreamDecryptor* decryptor,
                            StreamCheckState& state);

}  // namespace nelvo::detail
