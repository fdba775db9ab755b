#pragma once
// A fixed-length array in one block of allocate_bytes. Result vectors are
// Buffers so that the Python boundary can hand the block itself to NumPy
// (release()).

#include "common/alloc.hpp"

#include <cstddef>
#include <span>
#include <utility>

namespace qv {

template <class T>
class Buffer {
 public:
  Buffer() = default;
  // Uninitialised storage for `size` elements; OutOfMemory if it cannot be
  // allocated.
  explicit Buffer(std::size_t size) : data_(allocate(size)), size_(size) {}
  Buffer(Buffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      free_bytes(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { free_bytes(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }

  // Gives up ownership; the caller frees the block with free_bytes.
  T* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  static T* allocate(std::size_t size) {
    const std::size_t bytes = array_bytes(size, sizeof(T));
    void* block = allocate_bytes(bytes, alignof(T) < 16 ? 16 : alignof(T));
    advise_huge_pages(block, bytes);
    return static_cast<T*>(block);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv
