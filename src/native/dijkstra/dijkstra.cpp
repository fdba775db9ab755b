#include "dijkstra/dijkstra.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qv {
namespace {

// Checks the CSR structure and the weights in the order callers rely on:
// offsets first, then per edge the weight before the head index.
DijkstraOutcome validate(const CsrView& g, std::size_t n) {
  const auto& ip = g.indptr;
  const std::int64_t m = static_cast<std::int64_t>(g.indices.size());
  if (ip.size() != n + 1 || ip[0] != 0 || ip[n] != m) return DijkstraOutcome::MalformedCsr;
  for (std::size_t j = 1; j <= n; ++j) {
    if (ip[j] < ip[j - 1] || ip[j] > m) return DijkstraOutcome::MalformedCsr;
  }
  const std::size_t edges = std::min(g.indices.size(), g.weights.size());
  const std::int64_t nn = static_cast<std::int64_t>(n);
  for (std::size_t e = 0; e < edges; ++e) {
    if (!(g.weights[e] >= 0.0)) return DijkstraOutcome::BadWeight;
    const std::int32_t v = g.indices[e];
    if (v < 0 || v >= nn) return DijkstraOutcome::MalformedCsr;
  }
  return DijkstraOutcome::Finished;
}

// 4-ary min-heap on two parallel arrays with room reserved up front, so
// push/pop never allocate. Ties never move an entry past an equal key; in
// sift-down the lowest-positioned of equal smallest children is chosen.
// These rules fix the expansion order among equal distances, hence the
// predecessors among ties.
class QuadHeap {
 public:
  QuadHeap(DijkstraWorkspace& ws, std::size_t capacity)
      : ws_(ws) {
    ws_.keys.resize(capacity);
    ws_.ids.resize(capacity);
    keys_ = ws_.keys.data();
    ids_ = ws_.ids.data();
  }
  ~QuadHeap() {
    ws_.keys.clear();
    ws_.ids.clear();
  }

  bool empty() const { return size_ == 0; }

  void push(double key, std::uint32_t id) {
    std::size_t i = size_++;
    while (i > 0) {
      const std::size_t parent = (i - 1) / 4;
      if (!(keys_[parent] > key)) break;
      keys_[i] = keys_[parent];
      ids_[i] = ids_[parent];
      i = parent;
    }
    keys_[i] = key;
    ids_[i] = id;
  }

  void pop(double& key, std::uint32_t& id) {
    key = keys_[0];
    id = ids_[0];
    const std::size_t last = --size_;
    if (last == 0) return;
    const double moved_key = keys_[last];
    const std::uint32_t moved_id = ids_[last];
    std::size_t i = 0;
    for (;;) {
      const std::size_t first = 4 * i + 1;
      if (first >= size_) break;
      const std::size_t end = first + 4 < size_ ? first + 4 : size_;
      std::size_t best = first;
      double best_key = keys_[first];
      for (std::size_t c = first + 1; c < end; ++c) {
        if (keys_[c] < best_key) {
          best_key = keys_[c];
          best = c;
        }
      }
      if (moved_key <= best_key) break;
      keys_[i] = best_key;
      ids_[i] = ids_[best];
      i = best;
    }
    keys_[i] = moved_key;
    ids_[i] = moved_id;
  }

 private:
  DijkstraWorkspace& ws_;
  double* keys_ = nullptr;
  std::uint32_t* ids_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

DijkstraOutcome dijkstra_into(const CsrView& graph, std::int64_t source,
                              std::span<double> distances, std::span<std::int32_t> predecessors,
                              DijkstraWorkspace& workspace) {
  const std::size_t n = distances.size();
  if (const auto outcome = validate(graph, n); outcome != DijkstraOutcome::Finished) return outcome;

  const std::int64_t* indptr = graph.indptr.data();
  const std::int32_t* indices = graph.indices.data();
  const double* weights = graph.weights.data();
  double* dist = distances.data();
  std::int32_t* pred = predecessors.data();

  for (std::size_t v = 0; v < n; ++v) {
    dist[v] = std::numeric_limits<double>::infinity();
    pred[v] = -1;
  }

  QuadHeap heap(workspace, graph.indices.size() + 1);
  dist[source] = 0.0;
  heap.push(0.0, static_cast<std::uint32_t>(source));

  while (!heap.empty()) {
    double d;
    std::uint32_t u;
    heap.pop(d, u);
    if (d > dist[u]) continue;
    const std::int64_t begin = indptr[u];
    const std::int64_t end = indptr[u + 1];
    for (std::int64_t e = begin; e < end; ++e) __builtin_prefetch(dist + indices[e], 1);
    for (std::int64_t e = begin; e < end; ++e) {
      const std::uint32_t v = static_cast<std::uint32_t>(indices[e]);
      const double candidate = weights[e] + d;
      if (dist[v] > candidate) {
        dist[v] = candidate;
        pred[v] = static_cast<std::int32_t>(u);
        heap.push(candidate, v);
      }
    }
  }
  return DijkstraOutcome::Finished;
}

}  // namespace qv
