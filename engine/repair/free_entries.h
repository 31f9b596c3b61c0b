// What the copy's index leaves out of the input: the numbers whose entries
// it lists as free although the input defines them. Old cross-reference
// streams are index data, no part of the document. An incomplete object
// that nothing in the copy reaches from its trailer is no part of what the
// copy shows either; readers that check a file (qpdf --check) read every
// object the index lists, and such an object gives them only damage to warn
// about. One that the copy does reach keeps its entry: it is what readers
// find there, whole or not.
#pragma once

#include <cstdint>

#include "definitions.h"
#include "mended_objects.h"
#include "object_entries.h"
#include "object_index.h"
#include "xref_table.h"

namespace nelvo::detail {

struct FreeEntries {
    FreeNumbers numbers;
    std::uint64_t count = 0;  // numbers in it
};

// Reached from the trailer's /Root, /Info and /Encrypt through every
// reference of each object, as the copy defines it: through its new
// definition in `section` when it has one, else through the one that
// `definitions` names. `entries` for a file with object streams, else null.
// Linear in the objects and their references.
FreeEntries find_free_entries(const Definitions& definitions, const ObjectIndex& index,
                              const ObjectEntries* entries, const AppendedSection& section,
                              const TrailerFields& trailer);

}  // namespace nelvo::detail
