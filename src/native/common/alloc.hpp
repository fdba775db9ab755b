#pragma once
// Every allocation of the module's own code goes through allocate_bytes():
// mimalloc's functions that return NULL on failure (mi_new and
// mi_stl_allocator abort in a C build of mimalloc), or, built with
// QV_SYSTEM_ALLOCATOR, the system allocator, so that sanitizers see every
// block. A failure throws OutOfMemory with the size asked for.
//
// mimalloc (and the sanitizers' allocators) map memory with MAP_NORESERVE
// where the kernel overcommits, which exempts the mapping from the kernel's
// check that it could ever be backed: a block larger than the machine's
// memory and swap would be handed out, and the process killed once it is
// filled. A large request is therefore put to that check first, as a plain
// mapping of its size that is dropped at once.

#ifndef QV_SYSTEM_ALLOCATOR
#include <mimalloc.h>
#endif
#include <stdlib.h>
#include <sys/mman.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "common/out_of_memory.hpp"

namespace qv {

// A block of `bytes` aligned to `alignment` (a power of two); OutOfMemory if
// there is none. Freed with free_bytes.
inline void* allocate_bytes(std::size_t bytes, std::size_t alignment) {
  constexpr std::size_t CHECKED_BYTES = std::size_t{1} << 26;
  if (bytes >= CHECKED_BYTES) {
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) throw OutOfMemory(bytes);
    munmap(probe, bytes);
  }
#ifdef QV_SYSTEM_ALLOCATOR
  void* block = nullptr;
  if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, bytes ? bytes : 1) != 0) {
    block = nullptr;
  }
#else
  void* block = alignment <= alignof(std::max_align_t) ? mi_malloc(bytes) : mi_malloc_aligned(bytes, alignment);
#endif
  if (block == nullptr) throw OutOfMemory(bytes);
  return block;
}

// Frees a block of allocate_bytes (nullptr is ignored).
inline void free_bytes(void* block) noexcept {
#ifdef QV_SYSTEM_ALLOCATOR
  free(block);
#else
  mi_free(block);
#endif
}

// The standard-library allocator over allocate_bytes.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  // NOLINTNEXTLINE(bugprone-sizeof-expression): T is the element type, a pointer for containers of pointers
  T* allocate(std::size_t count) { return static_cast<T*>(allocate_bytes(array_bytes(count, sizeof(T)), alignof(T))); }
  void deallocate(T* block, std::size_t) noexcept { free_bytes(static_cast<void*>(block)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using Vec = std::vector<T, Allocator<T>>;

// Allocator whose value-less construct() leaves trivial elements
// uninitialised, so resize() on scratch arrays costs no fill.
template <class T>
struct UninitAllocator : Allocator<T> {
  UninitAllocator() noexcept = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using ScratchVec = std::vector<T, UninitAllocator<T>>;

}  // namespace qv

#include <string>

namespace qv {

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

}  // namespace qv

#include <cstdint>

namespace qv {

// Asks for transparent huge pages over the whole 2 MiB pages inside a large
// block (fewer TLB misses under random access); a no-op for small blocks.
inline void advise_huge_pages(void* block, std::size_t bytes) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
  if (bytes < 2 * HUGE_PAGE) return;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto begin = (address + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (address + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) madvise(static_cast<char*>(block) + (begin - address), end - begin, MADV_HUGEPAGE);
}

}  // namespace qv
