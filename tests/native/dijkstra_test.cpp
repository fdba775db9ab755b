#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dijkstra/bucket_ring.hpp"
#include "dijkstra/dijkstra.hpp"
#include "dijkstra/search.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using namespace dijkstra_detail;
using testing::Edge;
using testing::make_graph;

constexpr double kInf = std::numeric_limits<double>::infinity();

CsrView view_of(const CsrGraph& g) {
  return {g.indptr,
          {reinterpret_cast<const std::int32_t*>(g.indices.data()), g.indices.size()},
          g.weights};
}

struct Result {
  std::vector<double> dist;
  std::vector<std::int32_t> pred;
  bool operator==(const Result& o) const {
    return dist.size() == o.dist.size() &&
           std::memcmp(dist.data(), o.dist.data(), dist.size() * sizeof(double)) == 0 && pred == o.pred;
  }
};

Result by_heap(const CsrGraph& g, std::uint32_t source) {
  Result r{std::vector<double>(g.n), std::vector<std::int32_t>(g.n)};
  DijkstraWorkspace ws;
  const CsrView view = view_of(g);
  heap_search({view, source, r.dist, r.pred}, ws);
  return r;
}

// nullopt when the bucket search is not planned or gives up on a tie.
std::optional<Result> by_buckets(const CsrGraph& g, std::uint32_t source, DijkstraWorkspace& ws) {
  const CsrView view = view_of(g);
  const Validation checked = validate(view, g.n);
  EXPECT_EQ(checked.outcome, DijkstraOutcome::Finished);
  const auto plan = plan_buckets(checked.weights);
  if (!plan) return std::nullopt;
  Result r{std::vector<double>(g.n), std::vector<std::int32_t>(g.n)};
  if (!bucket_search({view, source, r.dist, r.pred}, *plan, ws)) return std::nullopt;
  return r;
}

TEST(PlanBuckets, WidthAndRingFollowTheWeights) {
  struct Case {
    double min, max;
    bool planned;
    double inverse;
    std::size_t ring;
  };
  const Case cases[] = {
      {1.0, 100.0, true, 2.0, 256},      // 200 buckets + slack
      {1.0, 1.0, true, 2.0, 64},         // never below 64 slots
      {0.25, 1.0, true, 8.0, 64},
      {1.0, 4094.0, true, 2.0, 8192},    // widest ratio that fits
      {1.0, 4095.0, false, 0, 0},
      {0.0, 1.0, false, 0, 0},           // zero weights need ordering
      {0x1p-1030, 1.0, false, 0, 0},     // subnormal
      {kInf, 0.0, false, 0, 0},          // no finite weight: nothing to relax
      {1.0, 1e308, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto plan = plan_buckets({c.min, c.max});
    ASSERT_EQ(plan.has_value(), c.planned) << c.min << " " << c.max;
    if (!plan) continue;
    EXPECT_EQ(plan->inverse_width, c.inverse) << c.min << " " << c.max;
    EXPECT_EQ(plan->ring, c.ring) << c.min << " " << c.max;
  }
}

TEST(Validate, ReportsTheWeightRange) {
  const CsrGraph g = make_graph(3, {{0, 1, 2.5}, {1, 2, kInf}, {2, 0, 0.5}, {0, 2, 7.0}});
  const Validation v = validate(view_of(g), 3);
  ASSERT_EQ(v.outcome, DijkstraOutcome::Finished);
  EXPECT_EQ(v.weights.min, 0.5);
  EXPECT_EQ(v.weights.max, 7.0);  // +inf never relaxes and does not widen the ring
}

TEST(BucketRing, NextFindsTheLowestNumberAcrossTheWrap) {
  DijkstraWorkspace ws;
  BucketRing ring(ws, 128);
  ring.push(130, {1, 0});  // slot 2
  ring.push(250, {2, 0});  // slot 122
  EXPECT_EQ(ring.next(125), 130u);
  ring.release(130);
  EXPECT_EQ(ring.next(131), 250u);
  ring.push(300, {3, 0});  // slot 44, after the wrap
  ring.release(250);
  EXPECT_EQ(ring.next(251), 300u);
  EXPECT_EQ(ring.at(300).size(), 1u);
  EXPECT_EQ(ring.at(300)[0].id, 3u);
}

TEST(BucketSearch, GivesUpWhenTwoTailsAreTight) {
  // 0 -> {1, 2} at equal distance, both reach 3 with the same sum.
  const CsrGraph diamond = make_graph(4, {{0, 1, 1.5}, {0, 2, 1.5}, {1, 3, 2.0}, {2, 3, 2.0}});
  DijkstraWorkspace ws;
  EXPECT_FALSE(by_buckets(diamond, 0, ws).has_value());
  // parallel edges from one tail are no tie
  const CsrGraph parallel = make_graph(2, {{0, 1, 1.5}, {0, 1, 1.5}});
  const auto r = by_buckets(parallel, 0, ws);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pred, (std::vector<std::int32_t>{-1, 0}));
  // an unreachable vertex fed by +inf edges from two tails is no tie either
  const CsrGraph inf = make_graph(4, {{0, 1, 1.0}, {0, 2, 2.0}, {1, 3, kInf}, {2, 3, kInf}});
  const auto s = by_buckets(inf, 0, ws);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->dist[3], kInf);
  EXPECT_EQ(s->pred[3], -1);
}

TEST(BucketSearch, MatchesTheHeapBitForBitWheneverItFinishes) {
  std::mt19937_64 rng(17);
  struct Weights {
    double low, high;
    bool integer;
  };
  const Weights kinds[] = {{1.0, 100.0, false}, {1.0, 1.5, false}, {1e-3, 2.0, false},
                           {1e6, 1e9, false},   {1.0, 4.0, true},  {0.5, 3000.0, false}};
  int finished = 0, gave_up = 0;
  DijkstraWorkspace ws;  // reused: buckets keep memory between runs
  for (int round = 0; round < 600; ++round) {
    const Weights& kind = kinds[round % std::size(kinds)];
    const std::uint64_t n = 1 + rng() % 300;
    const std::uint64_t m = rng() % (6 * n);
    std::uniform_real_distribution<double> real(kind.low, kind.high);
    std::vector<Edge> edges;
    for (std::uint64_t i = 0; i < m; ++i) {
      const auto u = static_cast<std::uint32_t>(rng() % n), v = static_cast<std::uint32_t>(rng() % n);
      double w = kind.integer ? std::floor(real(rng)) : real(rng);
      if (rng() % 50 == 0) w = kInf;
      edges.push_back({u, v, w});
    }
    const CsrGraph g = make_graph(n, edges);
    const auto source = static_cast<std::uint32_t>(rng() % n);
    const auto buckets = by_buckets(g, source, ws);
    if (!buckets) {
      ++gave_up;
      continue;
    }
    ++finished;
    EXPECT_TRUE(*buckets == by_heap(g, source)) << "round " << round;
  }
  EXPECT_GT(finished, 300);  // the continuous kinds take the bucket path
  EXPECT_GT(gave_up, 50);    // integer weights tie
}

TEST(DijkstraInto, TieFoundLateFallsBackToTheHeapRules) {
  // A long chain of distinct weights, then a diamond whose two tails tie.
  std::vector<Edge> edges;
  const std::uint32_t chain = 2000;
  for (std::uint32_t v = 0; v + 1 < chain; ++v) edges.push_back({v, v + 1, 1.0 + v * 1e-4});
  const std::uint32_t a = chain, b = chain + 1, t = chain + 2;
  edges.push_back({chain - 1, b, 1.25});
  edges.push_back({chain - 1, a, 1.25});
  edges.push_back({a, t, 1.75});
  edges.push_back({b, t, 1.75});
  const CsrGraph g = make_graph(chain + 3, edges);
  DijkstraWorkspace ws;
  EXPECT_FALSE(by_buckets(g, 0, ws).has_value());
  std::vector<double> dist(g.n);
  std::vector<std::int32_t> pred(g.n);
  ASSERT_EQ(dijkstra_into(view_of(g), 0, dist, pred, ws), DijkstraOutcome::Finished);
  const Result heap = by_heap(g, 0);
  EXPECT_TRUE((Result{dist, pred}) == heap);
  EXPECT_EQ(pred[t], static_cast<std::int32_t>(b));  // b leaves the heap first: it was pushed first
}

}  // namespace
}  // namespace qv
