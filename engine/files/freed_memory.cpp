#include "freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nelvo::detail {

void return_large_blocks_when_freed() {
#if defined(__GLIBC__)
    // Blocks of 1 MiB and more are mapped on their own and unmapped when
    // freed, and the size no longer adapts (glibc starts at 128 KiB and
    // raises it up to 32 MiB as large blocks are freed). The arrays this
    // concerns are megabytes to tens of megabytes, so mapping them costs
    // nothing measurable, while small blocks stay in the heap.
    constexpr int LARGE_BLOCK = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
#endif
}

}  // namespace nelvo::detail
