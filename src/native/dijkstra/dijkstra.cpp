/*
 * Runs the search with a bucket plan if the weight range allows one, and otherwise, or when that
 * run is abandoned, on the heap alone.
 */
#include "dijkstra/dijkstra.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "dijkstra/search.hpp"

namespace qv {
namespace dijkstra_detail {

void reset_outputs(const SearchArgs& args) {
  double* dist = args.distances.data();
  std::int32_t* pred = args.predecessors.data();
  const std::size_t n = args.distances.size();
  for (std::size_t v = 0; v < n; ++v) {
    dist[v] = std::numeric_limits<double>::infinity();
    pred[v] = -1;
  }
  dist[args.source] = 0.0;
}

}  // namespace dijkstra_detail

void dijkstra_into(const ValidGraph& graph, std::int64_t source, std::span<double> distances,
                   std::span<std::int32_t> predecessors, DijkstraWorkspace& workspace) {
  using namespace dijkstra_detail;
  const SearchArgs args{graph, static_cast<std::uint32_t>(source), distances, predecessors};
  const std::optional<BucketPlan> plan = plan_buckets(graph.weight_range());
  // The rerun needs no cleanup because search resets the outputs itself, and without a plan it
  // returns true, so its result is ignored.
  if (!search(args, plan ? &*plan : nullptr, workspace)) search(args, nullptr, workspace);
}

}  // namespace qv
