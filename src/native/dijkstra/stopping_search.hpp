#pragma once
// Dijkstra from one or several seeds that may stop early: at a distance
// limit, or once every target is settled. It runs on the same 4-ary heap
// with the same pushes and pops as dijkstra_into, so every vertex settled
// before the stop has the distance and predecessor that the full search
// gives it; every other vertex comes out +inf / -1.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "dijkstra/dijkstra.hpp"

namespace qv {

// The vertices a search waits for: a mark per vertex and how many are marked.
struct TargetSet {
  Vec<std::uint8_t> marks;
  std::size_t count = 0;

  // Marks `targets` (each in [0, n), repeats counted once).
  static TargetSet of(std::span<const std::int64_t> targets, std::uint64_t n);
};

// When a search stops: before settling a vertex farther than `limit`, and
// right after settling the last target of `targets` (when not null).
struct StopRule {
  double limit;
  const TargetSet* targets;
};

// Where a search writes: n distances and predecessors, and, when `origins`
// is not empty, the seed each vertex's path starts from (-1 where none).
struct SearchOutputs {
  std::span<double> distances;
  std::span<std::int32_t> predecessors;
  std::span<std::int32_t> origins;
};

// Searches from every seed
// (each in [0, n), repeats ignored) at distance 0, pushed in the given order.
// With one seed and no stop, the outputs equal dijkstra_into's bit for bit.
// Among seeds at equal distance from a vertex, its origin is the origin of
// its predecessor: the seed whose tree the heap's tie rules reach it from.
void stopping_search_into(const ValidGraph& graph, std::span<const std::int64_t> seeds, const StopRule& stop,
                          const SearchOutputs& out, DijkstraWorkspace& workspace);

}  // namespace qv
