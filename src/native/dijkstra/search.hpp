#pragma once
// The search behind dijkstra_into.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dijkstra/dijkstra.hpp"

namespace qv::dijkstra_detail {

// Buckets of keys that may be expanded without ordering, and when to use them.
struct BucketPlan {
  double inverse_width;  // bucket of a key = floor(key * inverse_width)
  std::size_t ring;      // power of two >= 64, > the widest jump of a relaxation
  std::size_t to_ring;   // the heap moves into the ring when it grows past this
  std::size_t to_heap;   // and back when fewer entries than this remain
};

// nullopt when the weights allow no buckets: a zero or subnormal weight, no
// finite weight, or a ratio of largest to smallest weight above 4094.
std::optional<BucketPlan> plan_buckets(WeightRange weights);

struct SearchArgs {
  const ValidGraph& graph;
  std::uint32_t source;
  std::span<double> distances;
  std::span<std::int32_t> predecessors;
};

// Fills the outputs. Without a plan: the 4-ary heap search with the exact tie
// rules, always true. With one: the same search until the heap grows large,
// then buckets; false, with the outputs half-written, if after that switch
// some vertex turns out to have tight in-edges from two tails at the same
// distance, whose order only the heap's rules can settle.
bool search(const SearchArgs& args, const BucketPlan* plan, DijkstraWorkspace& workspace);

// Every distance +inf, every predecessor -1, the source at distance 0.
void reset_outputs(const SearchArgs& args);

}  // namespace qv::dijkstra_detail
