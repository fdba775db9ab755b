// The training run of the profile-guided build: the BMSSP entry points,
// every variant and the multi-source rows, on graphs shaped like the
// benchmarks' (a grid, a random graph with out-degree 8, a skewed
// R-MAT-like graph) and with the weight kinds users pass (continuous, small
// integers with ties, zeros). Its counters, not its output, are what the
// build uses.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "engine/bmssp.hpp"
#include "multi/multisource.hpp"
#include "variants/registry.hpp"

namespace {

enum class Weights { Continuous, Integer, WithZeros };

struct EdgeList {
  std::uint64_t n = 0;
  std::vector<std::vector<std::uint32_t>> heads;
};

qv::CsrGraph to_csr(const EdgeList& edges, Weights kind, std::mt19937_64& rng) {
  qv::CsrGraph graph;
  graph.n = edges.n;
  graph.indptr.push_back(0);
  std::uniform_real_distribution<double> continuous(1.0, 100.0);
  std::uniform_int_distribution<int> integer(0, 9);
  for (const auto& row : edges.heads) {
    for (const std::uint32_t head : row) {
      graph.indices.push_back(head);
      const int drawn = integer(rng);
      switch (kind) {
        case Weights::Continuous:
          graph.weights.push_back(continuous(rng));
          break;
        case Weights::Integer:
          graph.weights.push_back(1.0 + drawn);
          break;
        case Weights::WithZeros:
          graph.weights.push_back(drawn < 3 ? 0.0 : drawn * 0.25);
          break;
      }
    }
    graph.indptr.push_back(static_cast<std::int64_t>(graph.indices.size()));
  }
  return graph;
}

EdgeList grid(std::uint32_t side) {
  EdgeList edges{std::uint64_t{side} * side, {}};
  edges.heads.resize(edges.n);
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      auto& row = edges.heads[r * side + c];
      if (c + 1 < side) row.push_back(r * side + c + 1);
      if (c > 0) row.push_back(r * side + c - 1);
      if (r + 1 < side) row.push_back((r + 1) * side + c);
      if (r > 0) row.push_back((r - 1) * side + c);
    }
  }
  return edges;
}

EdgeList random_out_degree(std::uint32_t n, std::uint32_t degree, std::mt19937_64& rng) {
  EdgeList edges{n, std::vector<std::vector<std::uint32_t>>(n)};
  std::uniform_int_distribution<std::uint32_t> head(0, n - 1);
  for (auto& row : edges.heads) {
    for (std::uint32_t i = 0; i < degree; ++i) row.push_back(head(rng));
  }
  return edges;
}

// Edges between vertices drawn with the recursive quadrant probabilities
// (0.57, 0.19, 0.19, 0.05): a few hubs and many low-degree vertices.
EdgeList rmat(std::uint32_t scale, std::uint64_t m, std::mt19937_64& rng) {
  EdgeList edges{std::uint64_t{1} << scale, {}};
  edges.heads.resize(edges.n);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::uint64_t e = 0; e < m; ++e) {
    std::uint32_t tail = 0;
    std::uint32_t head = 0;
    for (std::uint32_t bit = 0; bit < scale; ++bit) {
      const double p = unit(rng);
      tail = tail << 1 | (p >= 0.76 ? 1u : 0u);
      head = head << 1 | ((p >= 0.57 && p < 0.76) || p >= 0.95 ? 1u : 0u);
    }
    edges.heads[tail].push_back(head);
  }
  return edges;
}

// Whether a run ended in results rather than an error.
bool ran(const std::variant<qv::EngineResult, qv::BmsspError>& outcome) {
  return std::holds_alternative<qv::EngineResult>(outcome);
}

// f(graph) on the checked graph of `csr`; false if the check or f fails.
template <class F>
bool with_graph(const qv::CsrGraph& csr, F&& f) {
  const qv::GraphCheck check = qv::check_graph(csr.view(), csr.n);
  return check.graph && f(*check.graph);
}

bool train_bmssp(const qv::ValidGraph& graph) { return ran(qv::run_bmssp(graph, 0, 0)); }

bool train_variants_and_log(const qv::ValidGraph& graph) {
  bool ok = ran(qv::run_bmssp(graph, graph.n / 2, 7, true));
  for (const std::string_view name : qv::VARIANT_NAMES) {
    const std::optional<qv::VariantChoice> choice = qv::parse_variant(name);
    if (!choice) return false;
    const qv::EngineConfig config = qv::configure_variant(*choice, graph.n, graph.num_edges(), 0, 0);
    ok = ran(qv::run_engine(choice->queue, graph, 0, 0, config)) && ok;
  }
  return ok;
}

bool train_rows(const qv::ValidGraph& graph) {
  const std::vector<std::int64_t> sources = {1, 2};
  std::vector<double> distances(sources.size() * graph.n);
  std::vector<std::int32_t> predecessors(sources.size() * graph.n);
  return qv::bmssp_rows(graph, sources, 0, distances, predecessors).ok();
}

}  // namespace

// Exits with 1 if any graph fails its check or any run fails: a profile of
// error paths would not be worth building with.
int main() {
  std::mt19937_64 rng(1);
  const EdgeList shapes[] = {grid(300), random_out_degree(60'000, 8, rng), rmat(15, 200'000, rng)};
  bool ok = true;
  for (const EdgeList& shape : shapes) {
    for (const Weights kind : {Weights::Continuous, Weights::Integer, Weights::WithZeros}) {
      ok = with_graph(to_csr(shape, kind, rng), train_bmssp) && ok;
    }
  }
  ok = with_graph(to_csr(shapes[1], Weights::Continuous, rng), train_variants_and_log) && ok;
  ok = with_graph(to_csr(shapes[0], Weights::Continuous, rng), train_rows) && ok;
  std::puts(ok ? "training run done" : "training run failed");
  return ok ? 0 : 1;
}
