// An array whose elements start as zero bytes, made so by the allocator
// rather than written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace nelvo::detail {

// Elements of zero bytes from the start: a block of a MiB or more comes
// from the system as pages that cost no memory until one of their elements
// is written, so that an array indexed by object number, of which only a
// few elements are set, costs only their pages. Move-only.
template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t size)
        : items_(static_cast<T*>(std::calloc(std::max<std::size_t>(size, 1), sizeof(T)))) {
        if (items_ == nullptr) throw std::bad_alloc();
    }
    T& operator[](std::size_t i) { return items_.get()[i]; }
    const T& operator[](std::size_t i) const { return items_.get()[i]; }
    bool empty() const { return items_ == nullptr; }

private:
    struct Free {
        void operator()(T* items) const { std::free(items); }
    };
    std::unique_ptr<T, Free> items_;
};

}  // namespace nelvo::detail
