/*
 * Dijkstra on a 4-ary heap with lazy deletion: a decrease pushes a new entry and leaves the old
 * one behind, to be skipped when popped. The outputs double as the working state, so they are
 * reset before the source is pushed.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dijkstra/quad_heap.hpp"
#include "dijkstra/search.hpp"

namespace qv::dijkstra_detail {

void heap_search(const SearchArgs& args, DijkstraWorkspace& workspace) {
  const std::int64_t* indptr = args.graph.indptr.data();
  const std::int32_t* indices = args.graph.indices.data();
  const double* weights = args.graph.weights.data();
  double* dist = args.distances.data();
  std::int32_t* pred = args.predecessors.data();

  reset_outputs(args);
  // Non-negative weights mean each row is relaxed at most once, so there is at most one push per
  // edge, plus the source.
  QuadHeap heap(workspace, args.graph.indices.size() + 1);
  heap.push(0.0, args.source);

  while (!heap.empty()) {
    const auto [d, u] = heap.pop();
    // If a vertex was pushed at 7 and then at 4, the entry with 7 is stale by the time it
    // surfaces.
    if (d > dist[u]) continue;
    if (!heap.empty()) {
      // The root is most likely the next vertex to expand, its children the
      // ones after it: start fetching their rows now.
      const std::uint32_t root = heap.id_at(0);
      __builtin_prefetch(dist + root);
      const std::int64_t next = indptr[root];
      __builtin_prefetch(indices + next);
      __builtin_prefetch(weights + next);
      const std::size_t last = std::min<std::size_t>(heap.size(), 5);
      for (std::size_t c = 1; c < last; ++c) {
        __builtin_prefetch(indptr + heap.id_at(c));
        __builtin_prefetch(dist + heap.id_at(c));
      }
    }
    const std::int64_t begin = indptr[u];
    const std::int64_t end = indptr[u + 1];
    for (std::int64_t e = begin; e < end; ++e) __builtin_prefetch(dist + indices[e], 1);
    for (std::int64_t e = begin; e < end; ++e) {
      const std::uint32_t v = static_cast<std::uint32_t>(indices[e]);
      const double candidate = weights[e] + d;
      // Strict, so the first of several equal candidates keeps the predecessor, and an infinite
      // candidate is never pushed.
      if (dist[v] > candidate) {
        dist[v] = candidate;
        pred[v] = static_cast<std::int32_t>(u);
        heap.push(candidate, v);
      }
    }
  }
}

}  // namespace qv::dijkstra_detail
