// The search starts as the lazy-deletion 4-ary heap search whose tie rules fix
// the expansion order among equal distances. When a bucket plan exists, it
// moves to buckets once the heap has grown large. With w_min the smallest
// weight, buckets are w_min / 2 wide (bucket_plan.cpp); while bucket b is the
// lowest non-empty one, every relaxation from it lands above b and nothing
// still waiting can lower a key in b, so each entry of b holds its vertex's
// final distance (or is stale) and b is expanded in array order, unsorted.
// The search returns to the heap, in whatever order, when the buckets thin out.
//
// Distances do not depend on the order in which equal keys are expanded, and
// a vertex's predecessor is the tail of the first tight in-edge relaxed. If no
// vertex has tight in-edges from two different tails, predecessors cannot
// depend on the order either, and the result is the heap's, bit for bit. Two
// such tails show up as an equal candidate from a tail other than the recorded
// predecessor. Seen before the first move to buckets, the run is still the
// heap's own and simply stops looking; seen after, the run is abandoned and
// the caller runs the heap search alone.
//
// Bucket entries carry the low half of their key's bits; an entry whose tag
// differs from its vertex's distance is stale. A collision only re-expands a
// vertex at its final distance, which changes nothing.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dijkstra/bucket_ring.hpp"
#include "dijkstra/quad_heap.hpp"
#include "dijkstra/search.hpp"

namespace qv::dijkstra_detail {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Expanding bucket entry i prefetches the vertex and distance of entry
// i + AHEAD and the row of entry i + AHEAD / 2.
constexpr std::size_t AHEAD = 6;

std::uint32_t tag_of(double distance) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(distance));
}

struct Arrays {
  const std::int64_t* indptr;
  const std::int32_t* indices;
  const double* weights;
  double* dist;
  std::int32_t* pred;
};

// Relaxes every out-edge of u at distance d, calling push(candidate, v) on each
// decrease. With Watch, false if an equal candidate came from a tail other
// than the head's predecessor.
template <bool Watch, class Push>
bool relax(const Arrays& a, std::uint32_t u, double d, Push&& push) {
  const std::int64_t begin = a.indptr[u];
  const std::int64_t end = a.indptr[u + 1];
  for (std::int64_t e = begin; e < end; ++e) __builtin_prefetch(a.dist + a.indices[e], 1);
  bool untied = true;
  for (std::int64_t e = begin; e < end; ++e) {
    const std::uint32_t v = static_cast<std::uint32_t>(a.indices[e]);
    const double candidate = a.weights[e] + d;
    if (a.dist[v] > candidate) {
      a.dist[v] = candidate;
      a.pred[v] = static_cast<std::int32_t>(u);
      push(candidate, v);
    } else if (Watch && a.dist[v] == candidate) [[unlikely]] {
      untied &= candidate == INF || a.pred[v] == static_cast<std::int32_t>(u);
    }
  }
  return untied;
}

enum class Phase { Done, Crowded, Sparse, Tie };

// Pops until the heap is empty, or (watching) it holds more than `limit`
// entries before a pop, or a tie was seen while relaxing.
template <bool Watch>
Phase heap_phase(const Arrays& a, QuadHeap& heap, std::size_t limit) {
  while (!heap.empty()) {
    if (Watch && heap.size() > limit) return Phase::Crowded;
    const auto [d, u] = heap.pop();
    if (d > a.dist[u]) continue;
    if (!heap.empty()) {
      // The root is most likely the next vertex to expand, its children the
      // ones after it: start fetching their rows now.
      const std::uint32_t root = heap.id_at(0);
      __builtin_prefetch(a.dist + root);
      const std::int64_t next = a.indptr[root];
      __builtin_prefetch(a.indices + next);
      __builtin_prefetch(a.weights + next);
      const std::size_t last = std::min<std::size_t>(heap.size(), 5);
      for (std::size_t c = 1; c < last; ++c) {
        __builtin_prefetch(a.indptr + heap.id_at(c));
        __builtin_prefetch(a.dist + heap.id_at(c));
      }
    }
    if (!relax<Watch>(a, u, d, [&](double candidate, std::uint32_t v) { heap.push(candidate, v); })) {
      return Phase::Tie;
    }
  }
  return Phase::Done;
}

class RingSearch {
 public:
  RingSearch(const Arrays& a, const BucketPlan& plan, DijkstraWorkspace& ws)
      : a_(a), plan_(plan), ring_(ws, plan.ring) {}

  void take(QuadHeap& heap) {
    current_ = number_of(std::bit_cast<double>(heap.at(0).key));
    for (std::size_t i = 0; i < heap.size(); ++i) {
      const double key = std::bit_cast<double>(heap.at(i).key);
      ring_.push(number_of(key), {heap.at(i).id, tag_of(key)});
    }
    pending_ += heap.size();
    heap.clear();
  }

  void give(QuadHeap& heap) {
    ring_.drain([&](const DijkstraBucketEntry& entry) {
      const double d = a_.dist[entry.id];
      if (entry.tag == tag_of(d)) heap.push(d, entry.id);
    });
    pending_ = 0;
  }

  // Expands bucket after bucket until none is left, fewer than to_heap
  // entries remain, or a tie was seen.
  Phase run() {
    while (pending_ != 0) {
      current_ = ring_.next(current_);
      const BucketRing::Bucket& bucket = ring_.at(current_);
      const std::size_t count = bucket.size();
      const DijkstraBucketEntry* entries = bucket.data();
      pending_ -= count;
      for (std::size_t i = 0; i < count; ++i) {
        if (i + AHEAD < count) {
          const std::uint32_t x = entries[i + AHEAD].id;
          __builtin_prefetch(a_.indptr + x);
          __builtin_prefetch(a_.dist + x);
        }
        if (i + AHEAD / 2 < count) {
          const std::int64_t row = a_.indptr[entries[i + AHEAD / 2].id];
          __builtin_prefetch(a_.indices + row);
          __builtin_prefetch(a_.weights + row);
        }
        const std::uint32_t u = entries[i].id;
        const double d = a_.dist[u];
        if (entries[i].tag != tag_of(d)) continue;
        const bool untied = relax<true>(a_, u, d, [&](double candidate, std::uint32_t v) {
          ring_.push(number_of(candidate), {v, tag_of(candidate)});
          ++pending_;
        });
        if (!untied) return Phase::Tie;
      }
      ring_.release(current_);
      if (pending_ < plan_.to_heap) return pending_ == 0 ? Phase::Done : Phase::Sparse;
    }
    return Phase::Done;
  }

 private:
  std::uint64_t number_of(double key) const { return static_cast<std::uint64_t>(key * plan_.inverse_width); }

  const Arrays& a_;
  const BucketPlan& plan_;
  BucketRing ring_;
  std::uint64_t current_ = 0;
  std::size_t pending_ = 0;
};

}  // namespace

bool search(const SearchArgs& args, const BucketPlan* plan, DijkstraWorkspace& workspace) {
  const Arrays a{args.graph.indptr.data(), args.graph.indices.data(), args.graph.weights.data(),
                 args.distances.data(), args.predecessors.data()};
  reset_outputs(args);
  QuadHeap heap(workspace, args.graph.indices.size() + 1);
  heap.push(0.0, args.source);
  if (plan == nullptr) {
    heap_phase<false>(a, heap, 0);
    return true;
  }
  switch (heap_phase<true>(a, heap, plan->to_ring)) {
    case Phase::Done:
      return true;
    case Phase::Tie:  // still the heap's own order: finish it without watching
      heap_phase<false>(a, heap, 0);
      return true;
    default:
      break;
  }
  RingSearch ring(a, *plan, workspace);
  for (;;) {
    ring.take(heap);
    switch (ring.run()) {
      case Phase::Done:
        return true;
      case Phase::Tie:
        return false;
      default:
        break;
    }
    ring.give(heap);
    switch (heap_phase<true>(a, heap, plan->to_ring)) {
      case Phase::Done:
        return true;
      case Phase::Tie:
        return false;
      default:
        break;
    }
  }
}

}  // namespace qv::dijkstra_detail
