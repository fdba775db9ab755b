#pragma once
// The two searches behind dijkstra_into, on a graph that has passed validation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dijkstra/dijkstra.hpp"

namespace qv::dijkstra_detail {

// Smallest weight, and largest finite weight (0 if none), of a valid graph.
struct WeightRange {
  double min;
  double max;
};

// Validation in the order callers rely on (offsets, then per edge the weight
// before the head index); on success also the weight range.
struct Validation {
  DijkstraOutcome outcome;
  WeightRange weights;
};
Validation validate(const CsrView& graph, std::size_t n);

struct SearchArgs {
  const CsrView& graph;
  std::uint32_t source;
  std::span<double> distances;
  std::span<std::int32_t> predecessors;
};

// Lazy-deletion search on the 4-ary heap with the exact tie rules.
void heap_search(const SearchArgs& args, DijkstraWorkspace& workspace);

// Bucket width and ring size for the bucket search; nullopt when the weights
// do not allow it (a zero or subnormal weight, or too wide a ratio).
struct BucketPlan {
  double inverse_width;  // bucket of a key = floor(key * inverse_width)
  std::size_t ring;      // power of two, > the widest jump of a relaxation
};
std::optional<BucketPlan> plan_buckets(WeightRange weights);

// Search without ordering inside a bucket. Returns false, with the outputs
// half-written, as soon as some vertex has two tight in-edges from different
// tails: only the heap's rules can settle which of them is its predecessor.
bool bucket_search(const SearchArgs& args, const BucketPlan& plan, DijkstraWorkspace& workspace);

// Every distance +inf, every predecessor -1, the source at distance 0.
void reset_outputs(const SearchArgs& args);

}  // namespace qv::dijkstra_detail
