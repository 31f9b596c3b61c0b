// SASLprep (RFC 4013), which revisions 5 and 6 apply to a password before
// they take its UTF-8 bytes: non-ASCII spaces become spaces, characters
// commonly mapped to nothing go, the text is normalized (NFKC), and texts
// with prohibited characters have no form. On Linux it is libidn's; on
// Windows the system normalizes, and the mapping is done here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nelvo::detail {

// Nothing when the text is no valid UTF-8 or holds a prohibited character.
std::optional<std::string> saslprep(std::string_view utf8);

}  // namespace nelvo::detail
