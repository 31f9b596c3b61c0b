// The cross-reference stream that follows the body of a copy whose objects
// live partly in object streams: a classic table cannot point into them.
#pragma once

#include <cstdint>
#include <string>

#include "object_entries.h"
#include "xref_table.h"

namespace nelvo::detail {

// The number that the new stream takes: one above every entry, and above
// every old cross-reference stream, which stays in the body: the new one never
// takes the number of an old one, which a reader that rebuilds the index
// itself would otherwise see twice.
std::uint64_t xref_stream_number(const ObjectEntries& entries);

// "{x} 0 obj" up to the final "%%EOF" LF, with one unfiltered row per number
// from 0 to {x}: type, then two big-endian fields. `stream_offset` is where
// the stream's header lands in the copy; `shift` moves every direct entry's
// offset (the length of a header put in front of the input). An encrypted
// file's /Encrypt and /ID go into the stream's dictionary, which is its
// trailer; the stream itself is never encrypted.
std::string build_xref_stream(const ObjectEntries& entries, std::uint64_t shift,
                              std::uint64_t stream_offset, const TrailerFields& trailer);

}  // namespace nelvo::detail
