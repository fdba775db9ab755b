#pragma once
// The failure of an allocation of the module's own code, carrying the size
// asked for; the Python boundary turns it into MemoryError.

#include <cstddef>
#include <cstdint>
#include <new>

namespace qv {

class OutOfMemory : public std::bad_alloc {
 public:
  // `bytes` is SIZE_MAX when the size itself does not fit in a size_t.
  explicit OutOfMemory(std::size_t bytes) noexcept : bytes_(bytes) {}
  std::size_t bytes() const noexcept { return bytes_; }
  const char* what() const noexcept override { return "out of memory"; }

 private:
  std::size_t bytes_;
};

// count * size, or OutOfMemory(SIZE_MAX) if that overflows.
inline std::size_t array_bytes(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) throw OutOfMemory(SIZE_MAX);
  return bytes;
}

}  // namespace qv
