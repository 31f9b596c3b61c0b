// Where the program is built without a CMS library (the Windows build):
// signatures are found and their byte ranges checked, their digests not.
#include "signed_digest.h"

namespace nelvo::detail {

bool digests_checked() { return false; }

std::string signer_common_name(std::string_view) { return {}; }

DigestCheck check_digest(std::string_view, std::string_view, const ByteSource&,
                         const std::vector<SignedSpan>&) {
    return {};
}

}  // namespace nelvo::detail
