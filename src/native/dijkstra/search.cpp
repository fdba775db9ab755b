// The search starts as the lazy-deletion 4-ary heap search whose tie rules fix
// the expansion order among equal distances. When a bucket plan exists, it
// moves to buckets once the heap has grown crowded (and, if equal candidates
// have turned up, a while has passed without one). With w_min the smallest
// weight, buckets are w_min / 2 wide (bucket_plan.cpp); while bucket b is the
// lowest non-empty one, every relaxation from it lands above b and nothing
// still waiting can lower a key in b, so each entry of b holds its vertex's
// final distance (or is stale) and b is expanded in array order, unsorted.
// The search returns to a heap, in whatever order, when the buckets thin out.
//
// Distances do not depend on the order of expansion. The heap's predecessor
// of v is the tail of the first tight in-edge relaxed: the tight tail of least
// distance, and among several at that distance, the one the heap's tie rules
// expand first. So when an equal candidate arrives from a tail other than the
// recorded predecessor, a tail of smaller distance takes over, one of larger
// distance changes nothing, and one of the same distance is a tie that only
// the heap can order. Before the first move to buckets, the run is the heap's
// own and such a tie merely ends the watching (the search stays on the heap);
// after it, the run is abandoned and the caller runs the heap search alone.
//
// Bucket entries carry their key's bits folded to 32 (the high half counts
// too: round distances have all-zero low bits); an entry whose tag differs
// from its vertex's distance is stale. A collision only re-expands a vertex at
// its final distance, which changes nothing (see `give` for the one place
// where such an entry must be kept out).
//
// The caller's arrays are read again during the search, after check_graph.
// A caller that writes them meanwhile breaks the contract and may get wrong
// numbers, but never a read or write out of bounds, nor an endless search:
// a row outside [0, m] is skipped, and so are a head outside [0, n) and a
// candidate below the tail's distance (a weight turned negative); a full
// heap drops entries; a candidate outside the bucket window abandons the
// buckets for the heap. None of these happens on arrays that stay as they
// were validated.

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
  const auto bits = std::bit_cast<std::uint64_t>(distance);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

struct Arrays {
  const std::int64_t* indptr;
  const std::uint32_t* indices;
  const double* weights;
  double* dist;
  std::int32_t* pred;
  std::size_t n;
  std::uint64_t m;
};

// What a relaxation met besides decreases, in increasing order of concern.
enum class Met { Nothing, EqualCandidate, Tie };

// Relaxes every out-edge of u at distance d, calling push(candidate, v) on each
// decrease. With Watch, an equal candidate from a tail nearer the source than
// the head's predecessor replaces it, and one from a tail as near is a tie.
template <bool Watch, class Push>
Met relax(const Arrays& a, std::uint32_t u, double d, Push&& push) {
  const std::int64_t begin = a.indptr[u];
  const std::int64_t end = a.indptr[u + 1];
  Met met = Met::Nothing;
  if (static_cast<std::uint64_t>(begin) > static_cast<std::uint64_t>(end) || static_cast<std::uint64_t>(end) > a.m)
      [[unlikely]] {
    return met;
  }
  for (std::int64_t e = begin; e < end; ++e) __builtin_prefetch(a.dist + a.indices[e], 1);
  for (std::int64_t e = begin; e < end; ++e) {
    const std::uint32_t v = a.indices[e];
    if (v >= a.n) [[unlikely]]
      continue;
    const double candidate = a.weights[e] + d;
    if (a.dist[v] > candidate) {
      if (candidate < d) [[unlikely]]
        continue;
      a.dist[v] = candidate;
      a.pred[v] = static_cast<std::int32_t>(u);
      push(candidate, v);
    } else if (Watch && a.dist[v] == candidate) [[unlikely]] {
      const std::int32_t p = a.pred[v];
      if (candidate == INF || p < 0 || p == static_cast<std::int32_t>(u)) continue;
      if (d < a.dist[p]) {
        a.pred[v] = static_cast<std::int32_t>(u);
      } else if (d == a.dist[p]) {
        met = Met::Tie;
      }
      met = std::max(met, Met::EqualCandidate);
    }
  }
  return met;
}

// Equal candidates foretell ties: the first move to buckets waits until the
// heap search has gone QUIET expansions without one.
class Calm {
 public:
  static constexpr std::uint64_t QUIET = 1 << 14;
  void expanded(Met met) {
    ++expansions_;
    if (met != Met::Nothing) last_equal_ = expansions_;
  }
  bool quiet() const { return last_equal_ == 0 || expansions_ - last_equal_ >= QUIET; }

 private:
  std::uint64_t expansions_ = 0;
  std::uint64_t last_equal_ = 0;
};

enum class Phase { Done, Crowded, Sparse, Tie };

// Pops until the heap is empty, or (watching) it holds more than `limit`
// entries before a pop and `calm`, if given, is quiet, or a tie was met.
template <bool Watch>
Phase heap_phase(const Arrays& a, QuadHeap& heap, std::size_t limit, Calm* calm) {
  while (!heap.empty()) {
    if (Watch && heap.size() > limit && (calm == nullptr || calm->quiet())) return Phase::Crowded;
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
    const Met met = relax<Watch>(a, u, d, [&](double candidate, std::uint32_t v) { heap.push(candidate, v); });
    if (Watch) {
      if (met == Met::Tie) return Phase::Tie;
      if (calm != nullptr) calm->expanded(met);
    }
  }
  return Phase::Done;
}

class RingSearch {
 public:
  RingSearch(const Arrays& a, const BucketPlan& plan, DijkstraWorkspace& ws)
      : a_(a), plan_(plan), ring_(ws, plan.ring) {}

  // Moves the heap's entries into the ring; false, with the heap left as it
  // was, if some key lies outside the ring's window above the root's bucket.
  bool take(QuadHeap& heap) {
    const double root = std::bit_cast<double>(heap.at(0).key) * plan_.inverse_width;
    if (!(root < 0x1p63)) return false;
    current_ = static_cast<std::uint64_t>(root);
    for (std::size_t i = 0; i < heap.size(); ++i) {
      const double key = std::bit_cast<double>(heap.at(i).key);
      if (!(key * plan_.inverse_width < window_end())) return false;
    }
    for (std::size_t i = 0; i < heap.size(); ++i) {
      const double key = std::bit_cast<double>(heap.at(i).key);
      ring_.push(number_of(key), {heap.at(i).id, tag_of(key)});
    }
    pending_ += heap.size();
    heap.clear();
    return true;
  }

  // An entry whose vertex's distance lies in a bucket already expanded is a
  // stale one whose tag matched by chance, and is dropped: in the heap its
  // small key would become the root, the next take would number the buckets
  // from there, and entries more than a ring above it would land in slots
  // taken for lower numbers.
  void give(QuadHeap& heap) {
    ring_.drain([&](const DijkstraBucketEntry& entry) {
      const double d = a_.dist[entry.id];
      if (entry.tag == tag_of(d) && number_of(d) > current_) heap.push(d, entry.id);
    });
    pending_ = 0;
  }

  // Expands bucket after bucket until none is left, fewer than to_heap
  // entries remain, or a tie (or a candidate outside the window) was seen.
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
        bool stray = false;
        const Met met = relax<true>(a_, u, d, [&](double candidate, std::uint32_t v) {
          const double scaled = candidate * plan_.inverse_width;
          if (!(scaled < window_end()) || static_cast<std::uint64_t>(scaled) <= current_) [[unlikely]] {
            stray = true;  // only when the arrays changed under the search
            return;
          }
          ring_.push(static_cast<std::uint64_t>(scaled), {v, tag_of(candidate)});
          ++pending_;
        });
        if (met == Met::Tie || stray) return Phase::Tie;
      }
      ring_.release(current_);
      if (pending_ < plan_.to_heap) return pending_ == 0 ? Phase::Done : Phase::Sparse;
    }
    return Phase::Done;
  }

 private:
  std::uint64_t number_of(double key) const { return static_cast<std::uint64_t>(key * plan_.inverse_width); }
  // The first bucket number past the ring's window, as a double.
  double window_end() const { return static_cast<double>(current_ + plan_.ring); }

  const Arrays& a_;
  const BucketPlan& plan_;
  BucketRing ring_;
  std::uint64_t current_ = 0;
  std::size_t pending_ = 0;
};

}  // namespace

bool search(const SearchArgs& args, const BucketPlan* plan, DijkstraWorkspace& workspace) {
  const Arrays a{args.graph.indptr.data(), args.graph.indices.data(), args.graph.weights.data(), args.distances.data(),
                 args.predecessors.data(), args.distances.size(),     args.graph.indices.size()};
  reset_outputs(args);
  QuadHeap heap(workspace, args.graph.indices.size() + 1);
  heap.push(0.0, args.source);
  if (plan == nullptr) {
    heap_phase<false>(a, heap, 0, nullptr);
    return true;
  }
  Calm calm;
  switch (heap_phase<true>(a, heap, plan->to_ring, &calm)) {
    case Phase::Done:
      return true;
    case Phase::Tie:  // still the heap's own order: finish it without watching
      heap_phase<false>(a, heap, 0, nullptr);
      return true;
    default:
      break;
  }
  RingSearch ring(a, *plan, workspace);
  for (;;) {
    if (!ring.take(heap)) return false;
    Phase phase = ring.run();
    if (phase == Phase::Sparse) {
      ring.give(heap);
      phase = heap_phase<true>(a, heap, plan->to_ring, nullptr);
    }
    if (phase != Phase::Crowded) return phase == Phase::Done;  // a tie: no longer the heap's order
  }
}

}  // namespace qv::dijkstra_detail
