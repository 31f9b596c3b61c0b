// What the security handler needs from the file: the /Encrypt dictionary
// that the trailer names, read as PDF syntax, and the first string of /ID.
#pragma once

#include <optional>
#include <string_view>

#include "byte_source.h"
#include "object_scan.h"
#include "security_handler.h"

namespace nelvo::detail {

// The parameters of the dictionary whose object is `handler`, with the first
// string of `file_id` ("[" ... "]" as written; empty when /ID is lost).
// Nothing when the object does not read as a dictionary.
std::optional<EncryptionParameters> read_encryption_parameters(const ByteSource& source,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id);
std::optional<EncryptionParameters> read_encryption_parameters(std::string_view data,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id);

}  // namespace nelvo::detail
