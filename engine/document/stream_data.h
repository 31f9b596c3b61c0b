// The check of the data that the pages draw with: every stream a page needs
// is decoded to its end through its filters (decrypted first in an
// encrypted file), so that a copy counts as whole only when readers can
// draw everything on its pages.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "byte_source.h"
#include "definitions.h"
#include "security_handler.h"

namespace nelvo::detail {

// The numbers of the streams that some page needs and whose data do not
// decode whole. `key` decrypts the data of an encrypted file; without it an
// encrypted file's streams cannot be read, and none is checked. Throws
// what reading the source throws.
std::unordered_set<std::uint64_t> find_damaged_stream_data(const ByteSource& source,
                                                           const Definitions& definitions,
                                                           const FileKey* key, bool encrypted);

// The same for the streams that no page needs (metadata, thumbnails,
// embedded files, fonts no page uses): a file is not damaged only when
// these decode whole too.
std::unordered_set<std::uint64_t> find_damaged_other_stream_data(const ByteSource& source,
                                                                 const Definitions& definitions,
                                                                 const FileKey* key,
                                                                 bool encrypted);

}  // namespace nelvo::detail
