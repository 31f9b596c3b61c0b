/*
 * Keeps one process-wide advice callback, null until set, and calls it for blocks of at least
 * LARGE_BLOCK_BYTES.
 */
#include "large_blocks.h"

#include <atomic>

namespace nelvo::detail {

namespace {

std::atomic<LargeBlockAdvice> large_block_advice{nullptr};

}  // namespace

void set_large_block_advice(LargeBlockAdvice advice) { large_block_advice.store(advice); }

void advise_large_block(void* block, std::size_t bytes) {
    if (bytes < LARGE_BLOCK_BYTES) return;
    // Loaded once, so that the pointer tested is the one called.
    if (const LargeBlockAdvice advice = large_block_advice.load(std::memory_order_relaxed)) {
        advice(block, bytes);
    }
}

}  // namespace nelvo::detail
