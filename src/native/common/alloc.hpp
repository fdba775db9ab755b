#pragma once
// Every container of the module's own code allocates through mimalloc.

#include <mimalloc.h>

#include <utility>
#include <vector>

namespace qv {

template <class T>
using Vec = std::vector<T, mi_stl_allocator<T>>;

}  // namespace qv

namespace qv {

// mimalloc allocator whose value-less construct() leaves trivial elements
// uninitialised, so resize() on scratch arrays costs no fill.
template <class T>
struct UninitAllocator : mi_stl_allocator<T> {
  using mi_stl_allocator<T>::mi_stl_allocator;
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

using String = std::basic_string<char, std::char_traits<char>, mi_stl_allocator<char>>;

}  // namespace qv

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace qv {

// Asks for transparent huge pages over the whole 2 MiB pages inside a large
// block (fewer TLB misses under random access); a no-op for small blocks.
inline void advise_huge_pages(void* block, std::size_t bytes) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
  if (bytes < 2 * HUGE_PAGE) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qv
