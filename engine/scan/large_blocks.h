// The memory of a large file's biggest arrays: its records, their
// references, its compressed entries.
#pragma once

#include <cstddef>
#include <memory>

namespace nelvo::detail {

// Advice to the system on a block of such an array, just allocated: that it
// is large and written through. The program hands one in where its system
// takes such advice (the file layer does, on Linux: pages of 2 MiB, where
// a million records would otherwise take a fault of 4 KiB at a time); the
// engine itself calls no system.
using LargeBlockAdvice = void (*)(void* block, std::size_t bytes);
void set_large_block_advice(LargeBlockAdvice advice);

// Blocks smaller than this are given no advice: the system's large pages
// are 2 MiB, and a smaller block could hold none of them whole.
inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{2} << 20;

// Gives `block` the advice handed in, if any, when it is a large block.
void advise_large_block(void* block, std::size_t bytes);

// std::allocator, whose large blocks are given the advice.
template <typename T>
class LargeBlockAllocator : public std::allocator<T> {
public:
    LargeBlockAllocator() noexcept = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        T* block = std::allocator<T>::allocate(n);
        advise_large_block(block, n * sizeof(T));
        return block;
    }
};

}  // namespace nelvo::detail
