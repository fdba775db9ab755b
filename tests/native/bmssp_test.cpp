/*
 * Tests the shortest-path engine from its parameters to complete runs. A graph is built, wrapped
 * by `valid` and passed to `run_bmssp`, and the distances, predecessors and settle log are then
 * compared with worked values or with a plain Dijkstra. Distances are compared mostly by their
 * bits, since the engine is expected to reproduce the same floating-point sums. The log speaks of
 * nodes of the constant-degree graph, so `vertex_of` is needed to relate its entries to input
 * vertices.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/bmssp.hpp"
#include "engine/params.hpp"
#include "engine/transform.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using testing::Edge;
using testing::make_graph;
using testing::valid;

// The distance expected for vertices that the source cannot reach.
constexpr double kInf = std::numeric_limits<double>::infinity();

// For inputs that must succeed: an error result becomes an exception, which ends the test before
// empty data is compared. The result is moved out of the variant.
EngineResult run_ok(const CsrGraph& g, std::uint64_t source, std::uint64_t seed = 0) {
  auto r = run_bmssp(valid(g), source, seed, true);
  if (!std::holds_alternative<EngineResult>(r)) throw std::runtime_error("run_bmssp returned an error");
  return std::get<EngineResult>(std::move(r));
}

// Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ, and no rounding
// difference is let through.
std::vector<std::uint64_t> dist_bits(const EngineResult& r) {
  std::vector<std::uint64_t> out;
  for (double d : r.dist.span()) out.push_back(std::bit_cast<std::uint64_t>(d));
  return out;
}

std::vector<std::int32_t> preds(const EngineResult& r) { return {r.pred.span().begin(), r.pred.span().end()}; }

// Keeps the order of the log, so comparing two results also compares the order in which nodes were
// settled.
std::vector<std::pair<std::uint32_t, std::uint64_t>> log_of(const EngineResult& r) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const SettleEntry& s : r.settle_log) out.emplace_back(s.node, std::bit_cast<std::uint64_t>(s.dhat));
  return out;
}

TEST(BmsspParams, WorkedTable) {
  struct Row {
    std::uint64_t n;
    double log_n;
    std::uint64_t k, t, levels;
  };
  // The integer columns fit powers of log_n rounded down, and a quotient rounded up. For 100,
  // 6.64^(1/3) = 1.88 gives 1, 6.64^(2/3) = 3.53 gives 3, and 6.64 / 3 = 2.21 gives 3 levels. Up
  // to 2, log_n is held at 1.
  const std::vector<Row> rows = {
      {0, 1.0, 1, 1, 1},
      {1, 1.0, 1, 1, 1},
      {2, 1.0, 1, 1, 1},
      {3, 1.584962500721156, 1, 1, 2},
      {4, 2.0, 1, 1, 2},
      {5, 2.321928094887362, 1, 1, 3},
      {8, 3.0, 1, 2, 2},
      {100, 6.643856189774724, 1, 3, 3},
      // pow(8.0, 0.6666666666666666) = 3.9999999999999996: t = 3, not 4.
      {256, 8.0, 2, 3, 3},
      {1000, 9.965784284662087, 2, 4, 3},
      {1000000, 19.931568569324174, 2, 7, 3},
      {std::uint64_t{1} << 20, 20.0, 2, 7, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("N=" + std::to_string(row.n));
    const BmsspParams p = bmssp_params(row.n);
    EXPECT_DOUBLE_EQ(p.log_n, row.log_n);
    EXPECT_EQ(p.k, row.k);
    EXPECT_EQ(p.t, row.t);
    EXPECT_EQ(p.levels, row.levels);
  }
}

TEST(RunBmssp, PathGraphWorkedExample) {
  const CsrGraph g = make_graph(3, {{0, 1, 1.0}, {1, 2, 2.0}});
  const EngineResult r = run_ok(g, 0, 0);
  EXPECT_EQ(dist_bits(r),
            (std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(0.0), std::bit_cast<std::uint64_t>(1.0),
                                        std::bit_cast<std::uint64_t>(3.0)}));
  EXPECT_EQ(preds(r), (std::vector<std::int32_t>{-1, 0, 1}));
  // Four entries for three vertices: the middle vertex has one edge in and one out and is split
  // into nodes 1 and 2, both settled at 1.0.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected_log = {{0, std::bit_cast<std::uint64_t>(0.0)},
                                                                             {1, std::bit_cast<std::uint64_t>(1.0)},
                                                                             {2, std::bit_cast<std::uint64_t>(1.0)},
                                                                             {3, std::bit_cast<std::uint64_t>(3.0)}};
  EXPECT_EQ(log_of(r), expected_log);
}

TEST(RunBmssp, SingleVertex) {
  const EngineResult r = run_ok(make_graph(1, {}), 0, 5);
  ASSERT_EQ(r.dist.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.dist[0]), std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(r.pred[0], -1);
  // A vertex without edges still has one node, so the log is not empty.
  ASSERT_EQ(r.settle_log.size(), 1u);
  EXPECT_EQ(r.settle_log[0].node, 0u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.settle_log[0].dhat), std::bit_cast<std::uint64_t>(0.0));
}

TEST(RunBmssp, InputErrors) {
  struct Case {
    std::string name;
    double weight;
    std::uint64_t source;
    std::variant<std::monostate, BmsspError> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A `monostate` marks input that must be accepted. The source is checked before the weights, so
  // the first case reports the source although its weight is bad too.
  const std::vector<Case> cases = {
      {"source out of range wins over a bad weight", nan, 2, BmsspError::SourceOutOfRange},
      {"far source", 1.0, std::numeric_limits<std::uint64_t>::max(), BmsspError::SourceOutOfRange},
      {"-0.0 accepted", -0.0, 0, std::monostate{}},
      {"NaN", nan, 0, BmsspError::InvalidWeight},
      {"+inf", kInf, 0, BmsspError::InvalidWeight},
      {"-inf", -kInf, 0, BmsspError::InvalidWeight},
      {"tiny negative", -1e-300, 0, BmsspError::InvalidWeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad weight sits on the last edge, after valid ones, written after
    // the check: the engine's own guard must see it.
    CsrGraph g = make_graph(2, {{0, 1, 1.0}, {1, 0, 2.0}, {1, 1, 1.0}});
    const ValidGraph graph = valid(g);
    // Index 2 is the self-loop on vertex 1, since the edges are already grouped by source. When
    // its weight is accepted it cannot shorten anything, so the distance of vertex 1 stays 1.0.
    g.weights[2] = c.weight;
    const auto r = run_bmssp(graph, c.source, 0);
    if (std::holds_alternative<BmsspError>(c.expected)) {
      ASSERT_TRUE(std::holds_alternative<BmsspError>(r));
      EXPECT_EQ(std::get<BmsspError>(r), std::get<BmsspError>(c.expected));
    } else {
      ASSERT_TRUE(std::holds_alternative<EngineResult>(r));
      EXPECT_EQ(std::get<EngineResult>(r).dist[1], 1.0);
    }
  }
}

TEST(RunBmssp, PredecessorEdgeCases) {
  struct Case {
    std::string name;
    std::uint64_t n;
    std::vector<Edge> edges;
    std::uint64_t source;
    std::vector<double> dist;
    std::vector<std::int32_t> pred;
  };
  // Predecessors are input vertices, with -1 for the source and for unreached ones. In the
  // zero-weight case vertex 2 is reached at 0.0 both directly and through 1, and the direct edge
  // is expected. A self-loop must not make a vertex its own predecessor.
  const std::vector<Case> cases = {
      {"self-loop on the source", 2, {{0, 0, 0.0}, {0, 1, 1.0}}, 0, {0.0, 1.0}, {-1, 0}},
      {"zero-weight reach", 3, {{0, 1, 0.0}, {1, 2, 0.0}, {0, 2, 0.0}}, 0, {0.0, 0.0, 0.0}, {-1, 0, 0}},
      {"parallel edges of equal weight", 2, {{0, 1, 2.0}, {0, 1, 2.0}}, 0, {0.0, 2.0}, {-1, 0}},
      {"self-loop on the way", 3, {{0, 1, 1.0}, {1, 1, 0.0}, {1, 2, 1.0}}, 0, {0.0, 1.0, 2.0}, {-1, 0, 1}},
      {"unreachable vertex", 3, {{0, 1, 1.0}, {2, 0, 1.0}}, 0, {0.0, 1.0, kInf}, {-1, 0, -1}},
      {"source other than 0", 3, {{0, 1, 1.0}, {2, 0, 4.0}}, 2, {4.0, 5.0, 0.0}, {2, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsrGraph g = make_graph(c.n, c.edges);
    const EngineResult r = run_ok(g, c.source, 3);
    EXPECT_EQ(std::vector<double>(r.dist.span().begin(), r.dist.span().end()), c.dist);
    EXPECT_EQ(preds(r), c.pred);
    const ConstantDegreeGraph t = constant_degree_transform(valid(g));
    // An unreachable vertex must leave no trace in the log, so each logged node has to map to a
    // vertex with a finite expected distance.
    for (const SettleEntry& s : r.settle_log) EXPECT_TRUE(std::isfinite(c.dist[t.vertex_of(s.node)]));
  }
}

// Dijkstra on the input graph with the same additions, d(v) = w + d(u).
std::vector<double> reference_distances(const CsrGraph& g, std::uint64_t source) {
  // Sums are built from the source outwards, which decides the rounding: weights 0.1, 0.2, 0.3
  // give (0.1 + 0.2) + 0.3 = 0.6000000000000001, while the other grouping gives 0.6. The
  // comparison by bits depends on this.
  std::vector<double> dist(g.n, kInf);
  using Item = std::pair<double, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  dist[source] = 0.0;
  heap.push({0.0, static_cast<std::uint32_t>(source)});
  while (!heap.empty()) {
    const auto [d, u] = heap.top();
    heap.pop();
    // A vertex is pushed again whenever its distance drops, and older heap items stay behind.
    // Those no longer match `dist` and are skipped.
    if (d != dist[u]) continue;
    for (auto e = g.indptr[u]; e < g.indptr[u + 1]; ++e) {
      const std::uint32_t v = g.indices[e];
      const double cand = g.weights[e] + d;
      if (cand < dist[v]) {
        dist[v] = cand;
        heap.push({cand, v});
      }
    }
  }
  return dist;
}

TEST(RunBmssp, MatchesDijkstraOnRandomGraphs) {
  std::mt19937_64 rng(2024);
  for (int trial = 0; trial < 400; ++trial) {
    // The first 300 trials stay at 40 vertices or fewer and the last 100 go up to 300. With
    // between 0 and 3n edges, many graphs leave some vertices unreached.
    const std::uint64_t n = 1 + rng() % (trial < 300 ? 40 : 300);
    const std::uint64_t m = rng() % (3 * n + 1);
    const CsrGraph g = testing::random_graph(rng, n, m);
    const std::uint64_t source = rng() % n;
    const std::uint64_t seed = rng();
    SCOPED_TRACE("trial " + std::to_string(trial) + " n=" + std::to_string(n) + " m=" + std::to_string(m));

    const EngineResult r = run_ok(g, source, seed);
    const std::vector<double> expected = reference_distances(g, source);
    for (std::uint64_t v = 0; v < n; ++v) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(r.dist[v]), std::bit_cast<std::uint64_t>(expected[v])) << "vertex " << v;
    }

    // Predecessors form a shortest-path tree over input edges.
    for (std::uint64_t v = 0; v < n; ++v) {
      if (v == source || r.dist[v] == kInf) {
        EXPECT_EQ(r.pred[v], -1);
        continue;
      }
      const std::int32_t p = r.pred[v];
      ASSERT_GE(p, 0) << "vertex " << v;
      bool tight = false;
      for (auto e = g.indptr[p]; e < g.indptr[p + 1]; ++e) {
        // Parallel edges may have different weights, so it is enough that one edge from p to v
        // gives the distance exactly.
        tight = tight || (g.indices[e] == v && r.dist[v] == g.weights[e] + r.dist[p]);
      }
      EXPECT_TRUE(tight) << "vertex " << v;
    }

    // The log completes every node of every reached vertex once, at its
    // final distance.
    const ConstantDegreeGraph t = constant_degree_transform(valid(g));
    std::set<std::uint32_t> logged;
    for (const SettleEntry& s : r.settle_log) {
      // `insert` reports false for a node already present, which catches a node that is settled
      // twice.
      EXPECT_TRUE(logged.insert(s.node).second);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(s.dhat), std::bit_cast<std::uint64_t>(r.dist[t.vertex_of(s.node)]));
    }
    std::uint64_t reached_nodes = 0;
    for (std::uint32_t x = 0; x < t.num_nodes; ++x) reached_nodes += r.dist[t.vertex_of(x)] != kInf;
    // With duplicates ruled out above, equal counts show that no node of a reached vertex is
    // missing from the log.
    EXPECT_EQ(logged.size(), reached_nodes);

    // Same seed, same everything; another seed, same distances.
    const EngineResult again = run_ok(g, source, seed);
    EXPECT_EQ(dist_bits(again), dist_bits(r));
    EXPECT_EQ(preds(again), preds(r));
    EXPECT_EQ(log_of(again), log_of(r));
    // The XOR always yields a different seed. Predecessors and log are left out of this comparison
    // because only the distances are required to be independent of the seed.
    EXPECT_EQ(dist_bits(run_ok(g, source, seed ^ 0x5555)), dist_bits(r));
  }
}

TEST(RunBmssp, ConcurrentRunsMatchSerialRuns) {
  std::mt19937_64 rng(77);
  const CsrGraph g = testing::random_graph(rng, 2000, 8000);
  std::vector<EngineResult> serial;
  // The serial results come first and serve as the reference, with sources 0, 100, 200 and 300 and
  // a different seed for each.
  for (std::uint64_t i = 0; i < 4; ++i) serial.push_back(run_ok(g, i * 100, i));
  std::vector<EngineResult> parallel(4);
  std::vector<std::thread> threads;
  for (std::uint64_t i = 0; i < 4; ++i) {
    // `i` is captured by value because the loop changes it while threads run. The result vector
    // already has its full size, so each thread writes its own slot and nothing is reallocated.
    // The graph is shared and only read.
    threads.emplace_back([&, i] { parallel[i] = run_ok(g, i * 100, i); });
  }
  // Joining before the comparison makes the results written by the threads visible here.
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dist_bits(parallel[i]), dist_bits(serial[i]));
    EXPECT_EQ(preds(parallel[i]), preds(serial[i]));
    EXPECT_EQ(log_of(parallel[i]), log_of(serial[i]));
  }
}

}  // namespace
}  // namespace qv
