#include "freed_memory.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#include "large_blocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The whole pages inside the block: madvise takes page-aligned ranges, and
// a block mapped on its own (return_large_blocks_when_freed) begins just
// after the allocator's header. Advice that the system refuses (no huge
// pages configured) leaves the block as it is.
void advise_huge_pages(void* block, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (at + page - 1) / page * page;
    const std::uintptr_t end = (at + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
#endif

}  // namespace

void use_large_pages_for_large_blocks() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    set_large_block_advice(advise_huge_pages);
#endif
}

}  // namespace nelvo::detail
