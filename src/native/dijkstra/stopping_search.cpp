// The plain heap loop of the search (no buckets): pushes only on a strict
// decrease, pops skip stale entries, and a vertex's predecessor is the tail
// of the first relaxation that reached its final distance. Stopping at the
// head of the heap keeps the pops before it identical to the full search's.
// When the search stops, a vertex reached but not settled still has exactly
// one entry whose key is its tentative distance (pushes only follow strict
// decreases, and settling consumes that entry), so the heap alone names the
// vertices to turn back into +inf / -1.
// Like the full search, the loop reads the caller's arrays again after
// check_graph: a row outside [0, m], a head outside [0, n) and a candidate
// below its tail's distance are skipped, so a caller writing them meanwhile
// gets wrong numbers but never an access out of bounds.

#include "dijkstra/stopping_search.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "dijkstra/quad_heap.hpp"
#include "dijkstra/search.hpp"

namespace qv {
namespace {

using dijkstra_detail::QuadHeap;

constexpr double INF = std::numeric_limits<double>::infinity();

// Pops and relaxes until the heap is empty or `stop` says so; true if stopped
// with vertices still waiting.
template <bool Origins>
bool run(const ValidGraph& graph, const StopRule& stop, const SearchOutputs& out, QuadHeap& heap) {
  const std::int64_t* indptr = graph.indptr.data();
  const std::uint32_t* indices = graph.indices.data();
  const double* weights = graph.weights.data();
  double* dist = out.distances.data();
  std::int32_t* pred = out.predecessors.data();
  std::int32_t* origin = out.origins.data();
  const std::uint8_t* marks = stop.targets != nullptr ? stop.targets->marks.data() : nullptr;
  std::size_t waiting = stop.targets != nullptr ? stop.targets->count : 0;
  const std::uint64_t m = graph.indices.size();
  const std::size_t n = out.distances.size();

  while (!heap.empty()) {
    if (std::bit_cast<double>(heap.at(0).key) > stop.limit) return true;
    const auto [d, u] = heap.pop();
    if (d > dist[u]) continue;
    if (marks != nullptr && marks[u] != 0 && --waiting == 0) return !heap.empty();
    const std::int64_t begin = indptr[u];
    const std::int64_t end = indptr[u + 1];
    if (static_cast<std::uint64_t>(begin) > static_cast<std::uint64_t>(end) || static_cast<std::uint64_t>(end) > m)
        [[unlikely]] {
      continue;
    }
    for (std::int64_t e = begin; e < end; ++e) {
      const std::uint32_t v = indices[e];
      if (v >= n) [[unlikely]]
        continue;
      const double candidate = weights[e] + d;
      if (candidate < d) [[unlikely]]
        continue;
      if (dist[v] > candidate) {
        dist[v] = candidate;
        pred[v] = static_cast<std::int32_t>(u);
        if constexpr (Origins) origin[v] = origin[u];
        heap.push(candidate, v);
      }
    }
  }
  return false;
}

// Turns every vertex that still waits in the heap back into +inf / -1.
void forget_unsettled(const QuadHeap& heap, const SearchOutputs& out) {
  for (std::size_t i = 0; i < heap.size(); ++i) {
    const std::uint32_t v = heap.id_at(i);
    if (std::bit_cast<std::uint64_t>(out.distances[v]) != heap.at(i).key) continue;
    out.distances[v] = INF;
    out.predecessors[v] = -1;
    if (!out.origins.empty()) out.origins[v] = -1;
  }
}

}  // namespace

TargetSet TargetSet::of(std::span<const std::int64_t> targets, std::uint64_t n) {
  TargetSet set;
  set.marks.assign(n, 0);
  for (const std::int64_t t : targets) {
    std::uint8_t& mark = set.marks[static_cast<std::size_t>(t)];
    set.count += mark == 0;
    mark = 1;
  }
  return set;
}

void stopping_search_into(const ValidGraph& graph, std::span<const std::int64_t> seeds, const StopRule& stop,
                          const SearchOutputs& out, DijkstraWorkspace& workspace) {
  std::fill(out.distances.begin(), out.distances.end(), INF);
  std::fill(out.predecessors.begin(), out.predecessors.end(), -1);
  std::fill(out.origins.begin(), out.origins.end(), -1);
  QuadHeap heap(workspace, graph.indices.size() + seeds.size());
  for (const std::int64_t seed : seeds) {
    const auto s = static_cast<std::size_t>(seed);
    if (out.distances[s] == 0.0) continue;  // a repeated seed
    out.distances[s] = 0.0;
    if (!out.origins.empty()) out.origins[s] = static_cast<std::int32_t>(s);
    heap.push(0.0, static_cast<std::uint32_t>(s));
  }
  const bool stopped = out.origins.empty() ? run<false>(graph, stop, out, heap) : run<true>(graph, stop, out, heap);
  if (stopped) forget_unsettled(heap, out);
}

}  // namespace qv
