#pragma once
// 4-ary min-heap of (key, vertex) entries with room reserved up front, so
// push/pop never allocate; a push beyond that room is dropped. Ties never move an entry past an equal key, and
// among equal smallest children the lowest position wins: these rules fix
// the expansion order among equal distances, hence the predecessors.
// Entries are 16 bytes and the array is offset so that the four children
// 4i+1..4i+4 of any position fill exactly one cache line; going down, the
// sixteen grandchildren are prefetched while the children are compared.
// Keys are compared as the bit patterns of the distances (see
// DijkstraHeapEntry), which is cheaper than comparing doubles.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dijkstra/dijkstra.hpp"

namespace qv::dijkstra_detail {

class QuadHeap {
 public:
  QuadHeap(DijkstraWorkspace& ws, std::size_t capacity) : ws_(ws), capacity_(capacity) {
    ws_.heap.resize(capacity + ENTRIES_PER_LINE);
    advise_huge_pages(ws_.heap.data(), ws_.heap.size() * sizeof(DijkstraHeapEntry));
    const auto address = reinterpret_cast<std::uintptr_t>(ws_.heap.data() + 1);
    h_ = ws_.heap.data() + ((LINE - address % LINE) % LINE) / sizeof(DijkstraHeapEntry);
  }
  ~QuadHeap() { ws_.heap.clear(); }
  QuadHeap(const QuadHeap&) = delete;
  QuadHeap& operator=(const QuadHeap&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const DijkstraHeapEntry& at(std::size_t position) const { return h_[position]; }
  std::uint32_t id_at(std::size_t position) const { return h_[position].id; }
  void clear() { size_ = 0; }

  void push(double distance, std::uint32_t id) {
    if (size_ == capacity_) [[unlikely]]
      return;
    const auto key = std::bit_cast<std::uint64_t>(distance);
    std::size_t i = size_++;
    while (i > 0) {
      const std::size_t parent = (i - 1) / 4;
      if (!(h_[parent].key > key)) break;
      h_[i] = h_[parent];
      i = parent;
    }
    h_[i] = DijkstraHeapEntry{key, id};
  }

  // Removes the root. Same result as the textbook sift-down of the last entry
  // (stop once it is <= the smallest child): the hole first follows the
  // smallest-child path to the bottom, then the moved entry climbs back while
  // the entry above it is >= it.
  std::pair<double, std::uint32_t> pop() {
    const std::pair<double, std::uint32_t> top{std::bit_cast<double>(h_[0].key), h_[0].id};
    const std::size_t size = --size_;
    if (size == 0) return top;
    const DijkstraHeapEntry moved = h_[size];
    std::size_t hole = 0;
    for (;;) {
      const std::size_t first = 4 * hole + 1;
      if (first + 4 > size) break;
      const std::size_t grand = 4 * first + 1;
      if (size > PREFETCH_FROM && grand + 16 <= size) {  // the next level: four lines
        for (std::size_t line = 0; line < 16; line += ENTRIES_PER_LINE) __builtin_prefetch(h_ + grand + line);
      }
      // lowest position among equal minima, selecting values rather than
      // reloading them
      const DijkstraHeapEntry* c = h_ + first;
      const std::uint64_t k0 = c[0].key, k1 = c[1].key, k2 = c[2].key, k3 = c[3].key;
      const bool right01 = k1 < k0, right23 = k3 < k2;
      const std::uint64_t ka = right01 ? k1 : k0;
      const std::uint64_t kb = right23 ? k3 : k2;
      const bool right = kb < ka;
      const std::size_t best = first + (right ? (right23 ? 3 : 2) : (right01 ? 1 : 0));
      h_[hole].key = right ? kb : ka;
      h_[hole].id = h_[best].id;
      hole = best;
    }
    const std::size_t first = 4 * hole + 1;
    if (first < size) {
      std::size_t best = first;
      for (std::size_t c = first + 1; c < size; ++c) {
        if (h_[c].key < h_[best].key) best = c;
      }
      h_[hole] = h_[best];
      hole = best;
    }
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 4;
      if (h_[parent].key < moved.key) break;
      h_[hole] = h_[parent];
      hole = parent;
    }
    h_[hole] = moved;
    return top;
  }

 private:
  static constexpr std::size_t LINE = 64;
  static constexpr std::size_t ENTRIES_PER_LINE = LINE / sizeof(DijkstraHeapEntry);
  static constexpr std::size_t PREFETCH_FROM = 4096;  // smaller heaps stay in L1/L2

  DijkstraWorkspace& ws_;
  std::size_t capacity_;
  DijkstraHeapEntry* h_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv::dijkstra_detail
