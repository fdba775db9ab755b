/*
 * The stopping search is compared with plain Dijkstra on the same graphs: without a stop the
 * results must match bit for bit, and with a limit or a target they must be the part of the full
 * result that lies before the stop. A last test covers several seeds and the origin recorded for
 * the vertices they reach. Both helpers size the output arrays before the search and use a fresh
 * workspace, so no run can depend on an earlier one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dijkstra/dijkstra.hpp"
#include "dijkstra/stopping_search.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using testing::Edge;
using testing::make_graph;
using testing::valid;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Outputs {
  std::vector<double> dist;
  std::vector<std::int32_t> pred;
  std::vector<std::int32_t> origin;
};

Outputs full_dijkstra(const CsrGraph& g, std::int64_t source) {
  Outputs r{std::vector<double>(g.n), std::vector<std::int32_t>(g.n), {}};
  DijkstraWorkspace ws;
  dijkstra_into(valid(g), source, r.dist, r.pred, ws);
  return r;
}

Outputs stopping(const CsrGraph& g, std::vector<std::int64_t> seeds, double limit, const TargetSet* targets,
                 bool origins) {
  // Origins keep length 0 unless asked for; distances and predecessors have one entry per vertex.
  Outputs r{std::vector<double>(g.n), std::vector<std::int32_t>(g.n), std::vector<std::int32_t>(origins ? g.n : 0)};
  DijkstraWorkspace ws;
  const SearchOutputs out{r.dist, r.pred, r.origin};
  stopping_search_into(valid(g), seeds, StopRule{limit, targets}, out, ws);
  return r;
}

// A road-like grid with continuous weights: large enough for dijkstra_into to
// move to its buckets, which the stopping search never uses.
CsrGraph grid(std::uint32_t side, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> weight(1.0, 100.0);
  std::vector<Edge> edges;
  for (std::uint32_t r = 0; r < side; ++r) {
    for (std::uint32_t c = 0; c < side; ++c) {
      const std::uint32_t v = r * side + c;
      // Neighbours are joined by two arcs with separately drawn weights, so the way back can cost
      // more or less than the way there.
      if (c + 1 < side) edges.push_back({v, v + 1, weight(rng)}), edges.push_back({v + 1, v, weight(rng)});
      if (r + 1 < side) edges.push_back({v, v + side, weight(rng)}), edges.push_back({v + side, v, weight(rng)});
    }
  }
  return make_graph(static_cast<std::uint64_t>(side) * side, edges);
}

TEST(StoppingSearch, WithoutAStopItIsDijkstraBitForBit) {
  std::mt19937_64 rng(5);
  for (const CsrGraph& g : {grid(300, 1), testing::random_graph(rng, 3000, 15000)}) {
    const Outputs want = full_dijkstra(g, 7);
    const Outputs got = stopping(g, {7}, kInf, nullptr, false);
    // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(got.dist.data(), want.dist.data(), g.n * sizeof(double)), 0);
    EXPECT_EQ(got.pred, want.pred);
  }
}

TEST(StoppingSearch, StoppedSearchesArePrefixesOfTheFullOne) {
  const CsrGraph g = grid(200, 2);
  // Vertex 20100 is row 100, column 100, the middle of the grid; the target, vertex 0, is a
  // corner.
  const Outputs full = full_dijkstra(g, 20100);
  const std::vector<std::int64_t> far_target = {0};
  const TargetSet targets = TargetSet::of(far_target, g.n);
  for (const double limit : {0.0, 500.0, 3000.0, kInf}) {
    const Outputs got = stopping(g, {20100}, limit, &targets, false);
    const double stop = std::min(limit, full.dist[0]);  // whichever comes first
    for (std::uint64_t v = 0; v < g.n; ++v) {
      // A finite distance must already be final. Vertices that were only touched before the stop
      // have to read as unreached, with predecessor -1.
      if (std::isfinite(got.dist[v])) {
        EXPECT_EQ(got.dist[v], full.dist[v]) << v;
        EXPECT_EQ(got.pred[v], full.pred[v]) << v;
      } else {
        EXPECT_EQ(got.pred[v], -1) << v;
      }
      // A vertex exactly at the stop may come out either way, so it is left out; with limit 0.0
      // that is the source itself.
      if (full.dist[v] != stop) {
        EXPECT_EQ(std::isfinite(got.dist[v]), full.dist[v] < stop) << v;
      }
    }
  }
}

TEST(StoppingSearch, SeedsAreTheirOwnOriginsAndTiesFollowThePredecessor) {
  // 0 and 4 are seeds at the ends of a path 0 - 1 - 2 - 3 - 4 of unit arcs
  // both ways: 2 is as far from both, and 1 and 3 reach it in the heap's order.
  std::vector<Edge> edges;
  for (std::uint32_t v = 0; v + 1 < 5; ++v) edges.push_back({v, v + 1, 1.0}), edges.push_back({v + 1, v, 1.0});
  const CsrGraph g = make_graph(5, edges);
  // Seed 0 is given twice, which must change nothing.
  const Outputs r = stopping(g, {0, 4, 0}, kInf, nullptr, true);
  EXPECT_EQ(r.dist, (std::vector<double>{0, 1, 2, 1, 0}));
  EXPECT_EQ(r.origin[0], 0);
  EXPECT_EQ(r.origin[4], 4);
  EXPECT_EQ(r.origin[1], 0);
  EXPECT_EQ(r.origin[3], 4);
  // Vertex 2 may get either seed as its origin, but it must be the one its predecessor, 1 or 3,
  // belongs to.
  EXPECT_EQ(r.origin[2], r.origin[r.pred[2]]);
  EXPECT_EQ(r.pred[0], -1);
  EXPECT_EQ(r.pred[4], -1);
}

}  // namespace
}  // namespace qv
