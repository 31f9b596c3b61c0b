// How the process's allocator hands freed memory back.
#pragma once

namespace nelvo::detail {

// Large blocks go straight back to the system when freed. glibc otherwise
// raises the size it takes from the system directly after a large block is
// freed, so that the arrays of a big file's scan, freed before the copy is
// planned, stay counted against the process's memory to its end. Elsewhere,
// nothing.
void return_large_blocks_when_freed();

}  // namespace nelvo::detail
