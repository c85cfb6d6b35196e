// Byte buffers for pixels that their writer fills whole: sized without
// being zeroed first.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace orveth {

// An allocator that leaves elements made without a value uninitialised
// (resize(n) and a count given to the constructor reserve the bytes without
// writing them), so that a buffer the decoder or filter writes whole is not
// first filled with zeros. Elements given a value (resize(n, 0), assign,
// copies) are written as usual.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};

// Pixel bytes. Sized without a value they hold whatever the memory held: a
// writer that leaves parts unwritten zeroes or fills them itself.
using PixelBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace orveth
