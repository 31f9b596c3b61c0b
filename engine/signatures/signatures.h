// The digital signatures of a file: their dictionaries found among the
// objects that the copy's index names, and whether the bytes they sign still
// match them. Integrity only: whether a signer is to be trusted is the
// viewer's matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "definitions.h"
#include "outcome.h"
#include "signed_digest.h"

namespace nelvo::detail {

// A file with more signatures than real documents carry (forms with many
// approvals reach about twenty) is checked for the first ones only: each
// check hashes up to the whole input, and this keeps a hostile file to a
// bounded number of passes over it.
inline constexpr std::size_t MAX_SIGNATURES = 32;
// A signature's /Contents, decoded: a CMS object with the signer's
// certificate chain and, for long-term validation, revocation data, which
// reach a few hundred KiB. More is no signature a signer would write.
inline constexpr std::size_t MAX_CONTENTS_BYTES = 4 * 1024 * 1024;
// A /ByteRange holds two ranges, the bytes before and after /Contents;
// more pairs than this are no real one.
inline constexpr std::size_t MAX_RANGES = 8;

// A signature dictionary as the file holds it.
struct FoundSignature {
    std::string field_name;  // UTF-8, from the field's /T
    SignatureKind kind = SignatureKind::signature;
    std::string sub_filter;  // /SubFilter, as written
    // The dictionary was read whole, with a /ByteRange of integers and a
    // /Contents string within the bounds above.
    bool readable = false;
    std::vector<SignedSpan> ranges;
    // Where /Contents, delimiters included, lies in the input: it is read
    // again when it is checked, so that one signature's at most is held.
    std::uint64_t contents_begin = 0;
    std::uint64_t contents_end = 0;
    std::uint64_t dictionary_offset = 0;  // of the object's header
};

// Every signature whose dictionary the copy's objects name: through a field
// with /FT /Sig (its /V), or by /Type /Sig or /DocTimeStamp; in the order
// they were made (by where their signed bytes end), at most MAX_SIGNATURES.
std::vector<FoundSignature> find_signatures(const ByteSource& source,
                                            const Definitions& definitions);

// Whether the input's bytes match each signature. `copy_shifted`: the copy
// puts a header in front of the input's bytes, which moves every signed
// byte, so that none matches in the copy.
std::vector<SignatureRecord> check_signatures(const ByteSource& source,
                                              const std::vector<FoundSignature>& found,
                                              bool copy_shifted);

// A PDF text string (PDFDocEncoding, UTF-16BE or UTF-8 with its byte order
// mark) as UTF-8.
std::string text_string_utf8(const std::string& bytes);

}  // namespace nelvo::detail
