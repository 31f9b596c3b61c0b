// The cryptographic check of one signature: whether the digest of its
// signed bytes matches the one its CMS object holds, and the signature value
// over its signed attributes. Made with OpenSSL's CMS functions where the
// program is built with them; elsewhere no digest is checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

namespace nelvo::detail {

// Bytes [offset, offset + length) of the input.
struct SignedSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const SignedSpan&, const SignedSpan&) = default;
};

enum class DigestVerdict {
    matches,
    differs,      // the digest or the signature value does not match, or the CMS is unreadable
    not_checked,  // no CMS library, or a kind of signature not read here
};

struct DigestCheck {
    DigestVerdict verdict = DigestVerdict::not_checked;
    std::string signer;  // the signer certificate's common name, UTF-8
};

// Whether this build checks digests at all.
bool digests_checked();

// The common name of the certificate that signed (UTF-8), from the CMS
// object in `contents`; empty when it cannot be read.
std::string signer_common_name(std::string_view contents);

// `contents`: the decoded /Contents; `sub_filter` the /SubFilter that says
// how it is made; `spans` the signed bytes, ascending and within the
// source, read from it in pieces. Throws what the source throws.
DigestCheck check_digest(std::string_view contents, std::string_view sub_filter,
                         const ByteSource& source, const std::vector<SignedSpan>& spans);

}  // namespace nelvo::detail
