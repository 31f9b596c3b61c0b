// The cross-reference stream that follows the body of a copy whose objects
// live partly in object streams: a classic table cannot point into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "object_entries.h"
#include "xref_table.h"

namespace nelvo::detail {

// The number that the new stream takes: one above every entry, and above
// every old cross-reference stream, which stays in the body: the new one never
// takes the number of an old one, which a reader that rebuilds the index
// itself would otherwise see twice. When that number would pass
// MAX_OBJECT_NUMBER, the highest number at or below it that nothing uses, so
// that the copy can itself be repaired again; none when every number is used.
std::optional<std::uint64_t> xref_stream_number(const ObjectEntries& entries);

// /Size of the new stream: one above the highest of its number and every
// entry's.
std::uint64_t xref_stream_size(const ObjectEntries& entries);

// "{x} 0 obj" up to the final "%%EOF" LF, with one unfiltered row per number
// below the size: type, then two big-endian fields. Needs a number for the
// stream (xref_stream_number). `stream_offset` is where
// the stream's header lands in the copy; `shift` moves every direct entry's
// offset (the length of a header put in front of the input). An encrypted
// file's /Encrypt and /ID go into the stream's dictionary, which is its
// trailer; the stream itself is never encrypted. Objects defined anew after
// the body, at `appended_at` plus their offset in the copy, take type-1 rows;
// a new number among them must be listed in `entries.direct` too, so that the
// stream's own number and /Size count it. The entries numbered in `free`
// get free rows.
std::string build_xref_stream(const ObjectEntries& entries, std::uint64_t shift,
                              std::uint64_t stream_offset, const TrailerFields& trailer,
                              const std::vector<AppendedObject>& appended = {},
                              std::uint64_t appended_at = 0, const FreeNumbers& free = {});
// The same, added to the end of `out`, which holds the copy's section before
// it: the rows of millions of objects are written once, where they stay.
void append_xref_stream(std::string& out, const ObjectEntries& entries, std::uint64_t shift,
                        std::uint64_t stream_offset, const TrailerFields& trailer,
                        const std::vector<AppendedObject>& appended = {},
                        std::uint64_t appended_at = 0, const FreeNumbers& free = {});

}  // namespace nelvo::detail
