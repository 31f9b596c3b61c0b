// The classic cross-reference section and trailer that follow the body of a
// repaired copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "object_index.h"

namespace nelvo::detail {

// Each entry's offset field has ten digits.
inline constexpr std::uint64_t MAX_ENTRY_OFFSET = 9'999'999'999;
inline constexpr std::size_t XREF_ENTRY_SIZE = 20;

struct ObjectRef {
    std::uint64_t number = 0;
    std::uint32_t generation = 0;
};

// What the new trailer names besides /Size.
struct TrailerFields {
    ObjectRef root;
    // An encrypted file keeps its key material: /Encrypt and /ID together.
    std::optional<ObjectRef> encrypt;
    std::string_view file_id;  // "[" ... "]", as it stood in the input, or a new one
};

// "N G R".
std::string reference_text(const ObjectRef& ref);
// " /Encrypt N G R /ID [...]" when the trailer has /Encrypt, else nothing.
std::string encryption_keys_text(const TrailerFields& trailer);

// True when every in-use entry's offset, moved by `shift`, fits ten digits.
bool offsets_fit_entries(const ObjectIndex& index, std::uint64_t shift);

// "xref" up to the final "%%EOF" LF. `xref_offset` is where "xref" lands in
// the copy; `shift` moves every indexed offset (the length of a header put in
// front of the input).
std::string build_classic_xref(const ObjectIndex& index, std::uint64_t shift,
                               std::uint64_t xref_offset, const TrailerFields& trailer);

}  // namespace nelvo::detail
