// Bucket search. With w_min the smallest weight, keys are grouped into buckets
// of width w_min / 2 (bucket number floor(key / width)). While bucket b is the
// lowest non-empty one, every relaxation from it lands in a bucket > b, and no
// vertex still waiting can lower a key in b; so each entry of b holds its
// vertex's final distance (or is stale), and b is expanded in array order with
// no ordering at all. Bucket numbers stay below 2^45, where the rounding of
// key * (1 / width) cannot move a relaxed key back into b.
//
// Distances do not depend on the order in which equal keys are expanded, and
// a vertex's predecessor is the tail of the first tight in-edge relaxed. If no
// vertex has tight in-edges from two different tails, the predecessors cannot
// depend on the order either, and the result is the heap search's, bit for
// bit. Two such tails show up as an equal candidate from a tail other than the
// recorded predecessor; the search then gives up and the heap search, whose
// tie rules decide, runs instead.
//
// Entries carry the low half of their key's bits; an entry whose tag differs
// from its vertex's distance is stale. A collision only re-expands a vertex at
// its final distance, which changes nothing.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dijkstra/bucket_ring.hpp"
#include "dijkstra/search.hpp"

namespace qv::dijkstra_detail {
namespace {

constexpr std::size_t MIN_RING = 64;
constexpr std::size_t MAX_RING = std::size_t{1} << 13;
// Expanding entry i prefetches the vertex and distance of entry i + AHEAD
// and the row of entry i + AHEAD / 2.
constexpr std::size_t AHEAD = 6;

std::uint32_t tag_of(double distance) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(distance));
}

}  // namespace

std::optional<BucketPlan> plan_buckets(WeightRange weights) {
  // A width of at least 2^-1021 keeps its inverse finite and exact enough.
  if (!(weights.min >= 0x1p-1020) || !(weights.min < std::numeric_limits<double>::infinity())) {
    return std::nullopt;
  }
  const double inverse = 1.0 / (weights.min / 2);
  const double span = weights.max * inverse;  // widest jump, in buckets
  if (!(span + 4 <= static_cast<double>(MAX_RING))) return std::nullopt;
  const std::size_t ring = std::bit_ceil(static_cast<std::size_t>(span) + 4);
  return BucketPlan{inverse, std::max(ring, MIN_RING)};
}

bool bucket_search(const SearchArgs& args, const BucketPlan& plan, DijkstraWorkspace& workspace) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::int64_t* indptr = args.graph.indptr.data();
  const std::int32_t* indices = args.graph.indices.data();
  const double* weights = args.graph.weights.data();
  double* dist = args.distances.data();
  std::int32_t* pred = args.predecessors.data();
  const double inverse = plan.inverse_width;

  reset_outputs(args);
  BucketRing ring(workspace, plan.ring);
  ring.push(0, {args.source, tag_of(0.0)});
  std::size_t pending = 1;
  std::uint64_t current = 0;

  while (pending != 0) {
    current = ring.next(current);
    const BucketRing::Bucket& bucket = ring.at(current);
    const std::size_t count = bucket.size();
    const DijkstraBucketEntry* entries = bucket.data();
    pending -= count;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + AHEAD < count) {
        const std::uint32_t x = entries[i + AHEAD].id;
        __builtin_prefetch(indptr + x);
        __builtin_prefetch(dist + x);
      }
      if (i + AHEAD / 2 < count) {
        const std::int64_t row = indptr[entries[i + AHEAD / 2].id];
        __builtin_prefetch(indices + row);
        __builtin_prefetch(weights + row);
      }
      const std::uint32_t u = entries[i].id;
      const double d = dist[u];
      if (entries[i].tag != tag_of(d)) continue;
      const std::int64_t begin = indptr[u];
      const std::int64_t end = indptr[u + 1];
      for (std::int64_t e = begin; e < end; ++e) __builtin_prefetch(dist + indices[e], 1);
      for (std::int64_t e = begin; e < end; ++e) {
        const std::uint32_t v = static_cast<std::uint32_t>(indices[e]);
        const double candidate = weights[e] + d;
        if (dist[v] > candidate) {
          dist[v] = candidate;
          pred[v] = static_cast<std::int32_t>(u);
          ring.push(static_cast<std::uint64_t>(candidate * inverse), {v, tag_of(candidate)});
          ++pending;
        } else if (dist[v] == candidate) [[unlikely]] {
          if (candidate != INF && pred[v] != static_cast<std::int32_t>(u)) return false;
        }
      }
    }
    ring.release(current);
  }
  return true;
}

}  // namespace qv::dijkstra_detail
