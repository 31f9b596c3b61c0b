// How the process's allocator takes memory from the system and hands freed
// memory back.
#pragma once

namespace nelvo::detail {

// Large blocks go straight back to the system when freed. glibc otherwise
// raises the size it takes from the system directly after a large block is
// freed, so that the arrays of a big file's scan, freed before the copy is
// planned, stay counted against the process's memory to its end. Elsewhere,
// nothing.
void return_large_blocks_when_freed();

// The scan's largest arrays are laid out in the system's large pages where
// it has them and they are to be asked for (Linux's transparent huge pages
// in their "madvise" mode): a million records then take a few dozen faults
// of 2 MiB rather than thousands of 4 KiB, each zeroed and mapped apart.
// Elsewhere, nothing.
void use_large_pages_for_large_blocks();

}  // namespace nelvo::detail
