// A file cut off inside its newest incremental update: the objects that the
// update changed and that the cut took, while an older definition of each
// is what the copy's index names. The copy then shows them as they were
// before that update, and says so.
#pragma once

#include <cstdint>

#include "definitions.h"

namespace nelvo::detail {

// The numbers whose last header in the file begins an incomplete object at
// the cut end (after the last complete direct object, in a file that is cut
// off), while the copy's index names an earlier complete definition of the
// same number. An incomplete object elsewhere is damage, not a cut update;
// an object at the cut end with no earlier definition is new in the update,
// and the page check counts it if a page needs it.
std::uint64_t changes_lost_in_cut_update(const Definitions& definitions);

}  // namespace nelvo::detail
