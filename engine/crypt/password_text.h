// A password as a user types it (UTF-8 text) and as writers of encrypted
// files took its bytes: revisions 2 to 4 take single bytes, which writers
// made from the text in PDFDocEncoding, in the system's code page
// (Windows-1252) or by taking the UTF-8 bytes as they are; revisions 5 and 6
// take UTF-8 after SASLprep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nelvo::detail {

// The byte forms of `text` that a file of revision `revision` may have been
// encrypted with, each once, the likeliest first.
std::vector<std::string> password_forms(std::string_view text, std::int64_t revision);

// Overwrites a secret's bytes before its memory is given back, in a way the
// compiler does not leave out.
void wipe(std::string& secret);

}  // namespace nelvo::detail
