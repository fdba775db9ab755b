// Malformed CSR triples, weights of every kind and sources, into every native
// function, in the order and with the shape checks of the Python boundary.
// Properties: nothing crashes or throws, each function reports the failure
// its contract names, and every result passes the shortest-path-tree oracle.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/bmssp.hpp"
#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "dijkstra/dijkstra.hpp"
#include "fuzz_input.hpp"
#include "multi/multisource.hpp"
#include "oracle.hpp"
#include "variants/registry.hpp"
#include "engine/run.hpp"

namespace qv::fuzz {
namespace {

// Values at the edges of the two weight rules below: -0.0 passes both, +inf passes the w >= 0 test
// of check_dijkstra but not weights_valid, and NaN, -inf and -1.0 fail both.
constexpr double SPECIAL_WEIGHTS[] = {0.0,
                                      -0.0,
                                      1.0,
                                      0.5,
                                      3.0,
                                      1e-300,
                                      5e-324,
                                      1e300,
                                      1.7976931348623157e308,
                                      __builtin_inf(),
                                      -__builtin_inf(),
                                      __builtin_nan(""),
                                      -1.0,
                                      7.25};

// Starts from a valid shape and breaks it by independent fault bits, so one input can combine
// several faults or have none. Heads and weights are drawn in every case and can be bad without a
// fault bit.
FuzzGraph malformed_graph(FuzzInput& in) {
  FuzzGraph g = valid_shape(in, 12, 40);
  const std::uint8_t faults = in.byte();
  if (faults & 1) {  // any offsets at all, the length kept
    for (auto& offset : g.indptr)
      offset = static_cast<std::int64_t>(in.below(static_cast<std::uint32_t>(g.indices.size() + 3))) - 1;
  }
  // The new length runs from 0 to one more than before, and a grown array ends in a zero. g.n
  // keeps its old value until passes_shape_checks derives it again.
  if (faults & 2) g.indptr.resize(in.below(static_cast<std::uint32_t>(g.indptr.size() + 2)));
  if (faults & 4) g.weights.resize(in.below(static_cast<std::uint32_t>(g.weights.size() + 2)));
  // Heads fall in [-1, n + 1]: for n = 4, 0 to 3 are valid and -1, 4 and 5 are not.
  for (auto& head : g.indices) head = static_cast<std::int32_t>(in.below(static_cast<std::uint32_t>(g.n) + 3)) - 1;
  if ((faults & 8) && !g.indices.empty()) g.indices.front() = static_cast<std::int32_t>(in.u64());
  for (auto& w : g.weights) {
    const std::uint8_t kind = in.byte();
    // About four fifths of the kinds pick from the table, for example 23 % 14 = 9 for +inf; the
    // rest take any bit pattern, NaNs included.
    w = kind < 200 ? SPECIAL_WEIGHTS[kind % std::size(SPECIAL_WEIGHTS)] : in.any_double();
  }
  return g;
}

// The boundary's shape checks: indptr not empty, len(indices) == len(weights),
// indptr[-1] == m. The graph's n is len(indptr) - 1 from here on.
bool passes_shape_checks(FuzzGraph& g) {
  // The emptiness test must come first, since back() on an empty vector is undefined.
  if (g.indptr.empty() || g.indices.size() != g.weights.size()) return false;
  if (g.indices.empty() && g.indptr.back() != 0) return false;
  if (g.indptr.back() != static_cast<std::int64_t>(g.indices.size())) return false;
  // n can become 0 here, when indptr is just {0}, and heads drawn for a larger n can now be out of
  // range.
  g.n = g.indptr.size() - 1;
  return true;
}

bool weights_valid(const FuzzGraph& g) {
  for (double w : g.weights) {
    // Written as a negated >= so that NaN, which fails every ordered comparison, is refused too.
    if (!(w >= 0.0) || w == __builtin_inf()) return false;
  }
  return true;
}

// Offsets from 0 to m, non-decreasing, and every head in [0, n).
bool structure_valid(const FuzzGraph& g) {
  const auto m = static_cast<std::int64_t>(g.indices.size());
  if (g.indptr.size() != g.n + 1 || g.indptr.front() != 0 || g.indptr.back() != m) return false;
  for (std::size_t j = 1; j < g.indptr.size(); ++j) {
    if (g.indptr[j] < g.indptr[j - 1] || g.indptr[j] > m) return false;
  }
  return std::all_of(g.indices.begin(), g.indices.end(),
                     [&](std::int32_t h) { return h >= 0 && static_cast<std::uint64_t>(h) < g.n; });
}

// Compares check_graph with verdicts computed here independently, then runs dijkstra on accepted
// graphs. If structure and weights are both bad, either fault is accepted, as each branch tests
// only its own condition. The source must lie in [0, n).
void check_dijkstra(const FuzzGraph& g, std::int64_t source) {
  const GraphCheck check = check_graph(g.view(), g.n);
  const bool structure = structure_valid(g);
  const bool weights = std::all_of(g.weights.begin(), g.weights.end(), [](double w) { return w >= 0.0; });
  require(check.structure_ok == structure, "the structure check disagrees with the oracle");
  require(check.graph.has_value() == (check.fault == GraphFault::None), "a graph without a clean check");
  if (check.fault == GraphFault::MalformedCsr) {
    require(!structure, "a sound graph called malformed");
  } else if (check.fault == GraphFault::BadWeight) {
    require(!weights, "weights >= 0 refused");
  } else {
    require(structure && weights, "a malformed graph or a weight below 0 or NaN accepted");
    // The -7 fill exposes unwritten slots: the oracle wants -1 as the predecessor of the source
    // and of unreached vertices, and an index of at least 0 for reached ones.
    std::vector<double> dist(g.n, -7.0);
    std::vector<std::int32_t> pred(g.n, -7);
    DijkstraWorkspace workspace;
    dijkstra_into(*check.graph, source, dist, pred, workspace);
    check_shortest_path_tree(g.view(), static_cast<std::uint64_t>(source), dist, pred);
  }
}

// Runs the engine on a private copy of the graph but judges the results against the caller's
// arrays. The copy and the check must outlive both runs, which use the graph held in the check.
void check_bmssp_family(const FuzzGraph& g, std::uint64_t source, std::uint64_t seed, FuzzInput& in) {
  const CsrGraph copy = CsrGraph::copy_of(g.view(), g.n);
  const GraphCheck check = check_graph(copy.view(), g.n);
  if (!check.structure_ok) return;  // the boundary raises the malformed-CSR error
  const bool runnable = check.graph && check.graph->finite();
  // From here on runnable implies weights_valid(g), so a BmsspError from either run below breaks a
  // property.
  require(runnable == weights_valid(g), "the check and the weights disagree");
  if (!runnable) return;  // the boundary raises the weight error
  const ValidGraph* graph = &*check.graph;
  const auto run = run_bmssp(*graph, source, seed);
  if (const auto* error = std::get_if<BmsspError>(&run)) {
    require(*error == BmsspError::InvalidWeight && !weights_valid(g), "bmssp refuses a valid call");
  } else {
    require(weights_valid(g), "bmssp accepts an invalid weight");
    const auto& result = std::get<EngineResult>(run);
    check_shortest_path_tree(g.view(), source, result.dist.span(), result.pred.span());
  }
  // one variant per input, with forced or default parameters
  const auto choice = parse_variant(VARIANT_NAMES[in.below(VARIANT_NAMES.size())]);
  require(choice.has_value(), "a registry name does not parse");
  // Only two nonzero values force the parameters; k = 2 with t = 0 runs the variant's own
  // defaults.
  const std::uint64_t k = in.below(4), t = in.below(4);
  const EngineConfig config = configure_variant(*choice, graph->n, graph->num_edges(), k, t);
  const auto outcome = run_engine(choice->queue, *graph, source, seed, config);
  if (std::holds_alternative<BmsspError>(outcome)) {
    require(!weights_valid(g), "a variant refuses a valid call");
    return;
  }
  require(weights_valid(g), "a variant accepts an invalid weight");
  const auto& result = std::get<EngineResult>(outcome);
  check_shortest_path_tree(g.view(), source, result.dist.span(), result.pred.span());
}

void check_multisource(const FuzzGraph& g, FuzzInput& in) {
  std::vector<std::int64_t> sources(in.below(4));
  // Sources lie in [-1, n], so both ends are out of range; repeats and an empty list also occur.
  for (auto& s : sources) s = static_cast<std::int64_t>(in.below(static_cast<std::uint32_t>(g.n) + 2)) - 1;
  const std::size_t cells = output_cells(sources.size(), g.n);
  std::vector<double> dist(cells);
  std::vector<std::int32_t> pred(cells);
  const GraphCheck borrowed = check_graph(g.view(), g.n);
  if (!borrowed.graph) return;
  const MultiOutcome rows = dijkstra_rows(*borrowed.graph, sources, dist, pred);
  if (rows.ok()) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Row i belongs to sources[i] and fills the n cells from i * n.
      check_shortest_path_tree(g.view(), static_cast<std::uint64_t>(sources[i]), std::span(dist).subspan(i * g.n, g.n),
                               std::span(pred).subspan(i * g.n, g.n));
    }
  }
  const CsrGraph copy = CsrGraph::copy_of(g.view(), g.n);
  const GraphCheck check = check_graph(copy.view(), g.n);
  if (!check.graph) return;  // the boundary raises the error of the check
  const MultiOutcome bmssp = bmssp_rows(*check.graph, sources, 1, dist, pred);
  // InvalidWeight is allowed because a graph with +inf weights gets past check_graph, which
  // refuses only weights below 0 or NaN.
  require(bmssp.ok() || bmssp.error == RowError::SourceOutOfRange || bmssp.error == RowError::InvalidWeight,
          "bmssp rows fail in an unexpected way");
}

}  // namespace
}  // namespace qv::fuzz

// The shape checks must pass before any native call, because they set the n that the source range
// and the views rely on. Reordering the reads from the input would change what a saved input
// means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::fuzz;
  FuzzInput in(data, size);
  FuzzGraph g = malformed_graph(in);
  if (!passes_shape_checks(g)) return 0;
  const std::int64_t source = static_cast<std::int64_t>(in.below(static_cast<std::uint32_t>(g.n) + 1));
  const std::uint64_t seed = in.byte();
  // The source may equal n, which skips the single-source checks; with n = 0 it always does.
  if (static_cast<std::uint64_t>(source) < g.n) {
    check_dijkstra(g, source);
    check_bmssp_family(g, static_cast<std::uint64_t>(source), seed, in);
  }
  // An exhausted input reads as 0 and so takes this branch.
  if (in.byte() < 64) check_multisource(g, in);  // a quarter of the inputs: the pool costs more than a row
  return 0;
}
