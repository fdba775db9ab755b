#pragma once
// Single-source Dijkstra over a checked graph (borrowed arrays), writing
// caller-provided output buffers.

#include <cstdint>
#include <span>

#include "common/alloc.hpp"
#include "common/valid_graph.hpp"

namespace qv {

// One heap entry: a tentative distance, stored as its bit pattern (distances
// here are never negative or NaN, and such doubles order like their bits), and
// its vertex.
struct DijkstraHeapEntry {
  std::uint64_t key;
  std::uint32_t id;
};

// One bucket entry: a vertex and its tentative distance's bits folded to 32,
// enough to recognise entries that a later decrease made stale.
struct DijkstraBucketEntry {
  std::uint32_t id;
  std::uint32_t tag;
};

// Storage of the 4-ary heap and of the bucket ring; reusable across runs.
struct DijkstraWorkspace {
  ScratchVec<DijkstraHeapEntry> heap;
  Vec<ScratchVec<DijkstraBucketEntry>> buckets;
  Vec<std::uint64_t> occupied;        // a bit per bucket
  Vec<std::uint64_t> occupied_words;  // a bit per word of `occupied`
};

// Shortest distances and predecessors from `source` (0 <= source < n, n =
// graph.n = distances.size() = predecessors.size()).
void dijkstra_into(const ValidGraph& graph, std::int64_t source, std::span<double> distances,
                   std::span<std::int32_t> predecessors, DijkstraWorkspace& workspace);

}  // namespace qv
