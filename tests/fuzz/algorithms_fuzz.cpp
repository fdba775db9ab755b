// Every algorithm against dijkstra on valid graphs: bmssp, a variant of the
// registry chosen by the input, and (for an eighth of the inputs) both
// multi-source drivers give dijkstra's distances bit for bit, and every
// result passes the shortest-path-tree oracle.
// Weights come from families chosen by the input: continuous values, small
// integers, tenths of a mile in metres (path sums one ulp apart), values
// orders of magnitude apart (small addends vanish), and huge values whose
// sums overflow to +inf.

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/bmssp.hpp"
#include "common/valid_graph.hpp"
#include "dijkstra/dijkstra.hpp"
#include "fuzz_input.hpp"
#include "multi/multisource.hpp"
#include "oracle.hpp"
#include "variants/registry.hpp"
#include "engine/run.hpp"

namespace qv::fuzz {
namespace {

FuzzGraph valid_graph(FuzzInput& in) {
  FuzzGraph g = valid_shape(in, 16, 56);
  for (auto& head : g.indices) head = static_cast<std::int32_t>(in.below(static_cast<std::uint32_t>(g.n)));
  constexpr double APART[] = {1e-9, 2e-9, 1.0, 1e9, 1.5e9, 1e17};
  constexpr double HUGE[] = {0.0, 1.0, 5e307, 1e308, 1.7e308};
  const std::uint32_t family = in.below(5);
  for (auto& w : g.weights) {
    switch (family) {
      case 0:  // continuous in [0, 100) from 53 random bits
        w = static_cast<double>(in.u64() >> 11) * 0x1p-53 * 100.0;
        break;
      case 1:
        w = in.below(8);
        break;
      case 2:
        w = (static_cast<double>(in.below(30)) / 10.0) * 1609.344;
        break;
      case 3:
        w = APART[in.below(6)];
        break;
      default:
        w = HUGE[in.below(5)];
        break;
    }
  }
  return g;
}

void same_distances(std::span<const double> expected, std::span<const double> got, const char* what) {
  require(expected.size() == got.size(), what);
  for (std::size_t v = 0; v < expected.size(); ++v) {
    require(std::bit_cast<std::uint64_t>(expected[v]) == std::bit_cast<std::uint64_t>(got[v]), what);
  }
}

}  // namespace
}  // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  using namespace qv::fuzz;
  FuzzInput in(data, size);
  const FuzzGraph g = valid_graph(in);
  const std::uint64_t source = in.below(static_cast<std::uint32_t>(g.n));
  const std::uint64_t seed = in.byte();

  std::vector<double> dist(g.n);
  std::vector<std::int32_t> pred(g.n);
  DijkstraWorkspace workspace;
  const GraphCheck check = check_graph(g.view(), g.n);
  require(check.graph.has_value() && check.graph->finite(), "check_graph refuses a valid graph");
  const ValidGraph* graph = &*check.graph;
  dijkstra_into(*graph, static_cast<std::int64_t>(source), dist, pred, workspace);
  check_shortest_path_tree(g.view(), source, dist, pred);

  const auto bmssp = run_bmssp(*graph, source, seed);
  require(std::holds_alternative<EngineResult>(bmssp), "bmssp refuses a valid graph");
  const auto& result = std::get<EngineResult>(bmssp);
  same_distances(dist, result.dist.span(), "bmssp differs from dijkstra");
  check_shortest_path_tree(g.view(), source, result.dist.span(), result.pred.span());

  const auto choice = parse_variant(VARIANT_NAMES[in.below(VARIANT_NAMES.size())]);  // one per input
  const EngineConfig config = configure_variant(*choice, graph->n, graph->num_edges(), 0, 0);
  const auto outcome = run_engine(choice->queue, *graph, source, seed, config);
  require(std::holds_alternative<EngineResult>(outcome), "a variant refuses a valid graph");
  const auto& variant = std::get<EngineResult>(outcome);
  same_distances(dist, variant.dist.span(), "a variant differs from dijkstra");
  check_shortest_path_tree(g.view(), source, variant.dist.span(), variant.pred.span());

  if (in.byte() >= 32) return 0;  // an eighth of the inputs: a BMSSP row costs as much as all above
  const std::vector<std::int64_t> sources = {static_cast<std::int64_t>(source), 0};
  std::vector<double> rows(2 * g.n);
  std::vector<std::int32_t> row_pred(2 * g.n);
  require(dijkstra_rows(*graph, sources, rows, row_pred).ok(), "dijkstra rows fail");
  same_distances(dist, std::span(rows).first(g.n), "a dijkstra row differs from dijkstra");
  require(bmssp_rows(*graph, sources, seed, rows, row_pred).ok(), "bmssp rows fail");
  same_distances(result.dist.span(), std::span(rows).first(g.n), "a bmssp row differs from bmssp");
  return 0;
}
