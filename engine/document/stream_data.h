// The check of the data that the pages draw with: every stream a page needs
// is decoded to its end through its filters (decrypted first in an
// encrypted file), so that a copy counts as whole only when readers can
// draw everything on its pages.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "byte_source.h"
#include "definitions.h"
#include "security_handler.h"

namespace nelvo::detail {

struct StreamDataCheck {
    // The numbers of the streams that some page needs and whose data do
    // not decode whole.
    std::unordered_set<std::uint64_t> damaged;
    // Every stream that some page needs, checked or not.
    std::vector<std::uint64_t> needed;
};

// The check of the streams that the pages need, in two steps (a caller may
// do something else between them): the streams that the pages need, then
// which of them do not decode whole. `key` decrypts the data of an
// encrypted file; without it an encrypted file's streams cannot be read,
// and none is checked. Throws what reading the source throws.
std::vector<std::uint64_t> streams_pages_need(const Definitions& definitions, const FileKey* key,
                                              bool encrypted);
std::unordered_set<std::uint64_t> find_damaged_needed_data(const ByteSource& source,
                                                           const Definitions& definitions,
                                                           const std::vector<std::uint64_t>& needed,
                                                           const FileKey* key);

// The same for the streams that no page needs (metadata, thumbnails,
// embedded files, fonts no page uses): a file is not damaged only when
// these decode whole too. `needed`: what the check of the pages' streams
// found they need (a file with streams of damaged data is damaged anyway,
// so that what they need is the same).
std::unordered_set<std::uint64_t> find_damaged_other_stream_data(
    const ByteSource& source, const Definitions& definitions,
    const std::vector<std::uint64_t>& needed, const FileKey* key, bool encrypted);

// With `small_work_too`, the check of two streams or more runs on threads
// however little data they hold; only the tests set it.
void set_stream_check_threads_for_testing(bool small_work_too);

}  // namespace nelvo::detail
