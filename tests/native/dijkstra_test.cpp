#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "common/internal_error.hpp"
#include "dijkstra/bucket_ring.hpp"
#include "dijkstra/dijkstra.hpp"
#include "dijkstra/search.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using namespace dijkstra_detail;
using testing::Edge;
using testing::make_graph;
using testing::valid;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Result {
  std::vector<double> dist;
  std::vector<std::int32_t> pred;
  bool operator==(const Result& o) const {
    return dist.size() == o.dist.size() && std::memcmp(dist.data(), o.dist.data(), dist.size() * sizeof(double)) == 0 &&
           pred == o.pred;
  }
};

// The search under `plan` (the heap's exact order without one); nullopt when
// it gives up on a tie.
std::optional<Result> run(const CsrGraph& g, std::uint32_t source, const std::optional<BucketPlan>& plan,
                          DijkstraWorkspace& ws) {
  Result r{std::vector<double>(g.n), std::vector<std::int32_t>(g.n)};
  const ValidGraph graph = valid(g);
  if (!search({graph, source, r.dist, r.pred}, plan ? &*plan : nullptr, ws)) return std::nullopt;
  return r;
}

Result by_heap(const CsrGraph& g, std::uint32_t source) {
  DijkstraWorkspace ws;
  return *run(g, source, std::nullopt, ws);
}

// The graph's own plan with the switching thresholds replaced.
std::optional<BucketPlan> plan_for(const CsrGraph& g, std::size_t to_ring, std::size_t to_heap) {
  auto plan = plan_buckets(valid(g).weight_range());
  if (plan) {
    plan->to_ring = to_ring;
    plan->to_heap = to_heap;
  }
  return plan;
}

TEST(PlanBuckets, WidthRingAndThresholdsFollowTheWeights) {
  struct Case {
    double min, max;
    bool planned;
    double inverse;
    std::size_t ring;
  };
  const Case cases[] = {
      {1.0, 100.0, true, 2.0, 256},    // 200 buckets + slack
      {1.0, 1.0, true, 2.0, 64},       // never below 64 slots
      {0.25, 1.0, true, 8.0, 64},    {1.0, 4094.0, true, 2.0, 8192},  // widest ratio that fits
      {1.0, 4095.0, false, 0, 0},    {0.0, 1.0, false, 0, 0},         // zero weights need ordering
      {0x1p-1030, 1.0, false, 0, 0},   // subnormal
      {kInf, 0.0, false, 0, 0},        // no finite weight: nothing to relax
      {1.0, 1e308, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto plan = plan_buckets({c.min, c.max});
    ASSERT_EQ(plan.has_value(), c.planned) << c.min << " " << c.max;
    if (!plan) continue;
    EXPECT_EQ(plan->inverse_width, c.inverse) << c.min << " " << c.max;
    EXPECT_EQ(plan->ring, c.ring) << c.min << " " << c.max;
    EXPECT_GT(plan->to_ring, plan->to_heap);
  }
}

TEST(CheckGraph, ReportsTheWeightRange) {
  const CsrGraph g = make_graph(3, {{0, 1, 2.5}, {1, 2, kInf}, {2, 0, 0.5}, {0, 2, 7.0}});
  const WeightRange range = valid(g).weight_range();
  EXPECT_EQ(range.min, 0.5);
  EXPECT_EQ(range.max, 7.0);  // +inf never relaxes and does not widen the ring
}

TEST(BucketRing, NextFindsTheLowestNumberAcrossTheWrap) {
  DijkstraWorkspace ws;
  BucketRing ring(ws, 8192);
  ring.push(8190, {1, 0});
  ring.push(8200, {2, 0});   // slot 8, after the wrap
  ring.push(12000, {3, 0});  // another summary word
  EXPECT_EQ(ring.next(8000), 8190u);
  ring.release(8190);
  EXPECT_EQ(ring.next(8191), 8200u);
  ring.release(8200);
  EXPECT_EQ(ring.next(8201), 12000u);
  EXPECT_EQ(ring.at(12000).size(), 1u);
  EXPECT_EQ(ring.at(12000)[0].id, 3u);
  ring.push(12001, {4, 0});
  std::vector<std::uint32_t> drained;
  ring.drain([&](const DijkstraBucketEntry& e) { drained.push_back(e.id); });
  EXPECT_EQ(drained, (std::vector<std::uint32_t>{3, 4}));
  ring.push(12100, {5, 0});  // empty again: only the new entry is found
  EXPECT_EQ(ring.next(12002), 12100u);
  ring.release(12100);
  EXPECT_THROW(ring.next(12101), InternalError);  // a broken count must not spin forever
}

TEST(Search, TieAfterTheMoveToBucketsGivesUpTieBeforeItDoesNot) {
  // 0 -> {1, 2} at equal distance, both reach 3 with the same sum.
  const CsrGraph diamond = make_graph(4, {{0, 1, 1.5}, {0, 2, 1.5}, {1, 3, 2.0}, {2, 3, 2.0}});
  DijkstraWorkspace ws;
  EXPECT_FALSE(run(diamond, 0, plan_for(diamond, 0, 0), ws).has_value());
  const auto exact = run(diamond, 0, plan_for(diamond, 100, 0), ws);
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(*exact == by_heap(diamond, 0));
  // parallel edges from one tail are no tie, nor are +inf edges from two tails
  const CsrGraph parallel = make_graph(4, {{0, 1, 1.5}, {0, 1, 1.5}, {0, 2, 2.0}, {1, 3, kInf}, {2, 3, kInf}});
  const auto r = run(parallel, 0, plan_for(parallel, 0, 0), ws);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pred, (std::vector<std::int32_t>{-1, 0, 0, -1}));
  EXPECT_EQ(r->dist[3], kInf);
}

TEST(Search, TheNearerOfTwoTightTailsWinsInsideABucket) {
  // 1 (at 1.25) and 2 (at 1.0) share a bucket and both reach 3 at 3.25; 1 is
  // expanded first from the bucket, but 2 leaves the heap first.
  const CsrGraph g = make_graph(4, {{0, 1, 1.25}, {0, 2, 1.0}, {1, 3, 2.0}, {2, 3, 2.25}});
  DijkstraWorkspace ws;
  const auto r = run(g, 0, plan_for(g, 0, 0), ws);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pred[3], 2);
  EXPECT_TRUE(*r == by_heap(g, 0));
}

TEST(Search, AStaleEntryOfAnExpandedVertexDoesNotRenumberTheBuckets) {
  // Weights 2..60: buckets one unit wide in a ring of 64 slots. Integer
  // distances have zero low bits, so every stale entry's tag matches. 1 is
  // reached at 60, then at 2, and is expanded; its stale entry is still queued
  // when the search returns to the heap after bucket 30. Put back at distance
  // 2 it would become the root, and the next ring would count from bucket 2:
  // 5 (at 66) then shares slot 2 and pushes 6 at 118, 64 slots above. Lowered
  // to 74 by 4, 6 would be expanded from that entry in slot 54, pushing 9 at
  // 118 into the very slot being expanded, whose entries are then dropped:
  // 10, reached only through 9, would stay at +inf.
  const CsrGraph g = make_graph(11, {{0, 1, 60.0},
                                     {0, 1, 2.0},
                                     {0, 2, 30.0},
                                     {0, 3, 30.0},
                                     {0, 4, 49.0},
                                     {2, 5, 36.0},
                                     {5, 6, 52.0},
                                     {5, 7, 60.0},
                                     {5, 8, 60.0},
                                     {4, 6, 25.0},
                                     {6, 9, 44.0},
                                     {9, 10, 2.0}});
  DijkstraWorkspace ws;
  const auto r = run(g, 0, plan_for(g, 0, 4), ws);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dist[10], 120.0);
  EXPECT_TRUE(*r == by_heap(g, 0));
}

TEST(Search, MatchesTheHeapBitForBitWheneverItFinishes) {
  std::mt19937_64 rng(17);
  struct Weights {
    double low, high;
    bool integer;
  };
  const Weights kinds[] = {{1.0, 100.0, false}, {1.0, 1.5, false}, {1e-3, 2.0, false},
                           {1e6, 1e9, false},   {1.0, 4.0, true},  {0.5, 3000.0, false}};
  const std::size_t to_ring[] = {0, 1, 3, 16, 1000};
  const std::size_t to_heap[] = {0, 1, 4, std::size_t{1} << 30};
  int finished = 0, gave_up = 0;
  DijkstraWorkspace ws;  // reused: the heap and the buckets keep their memory
  for (int round = 0; round < 1200; ++round) {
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
    const auto plan = plan_for(g, to_ring[rng() % std::size(to_ring)], to_heap[rng() % std::size(to_heap)]);
    const auto result = run(g, source, plan, ws);
    if (!result) {
      ++gave_up;
      continue;
    }
    ++finished;
    EXPECT_TRUE(*result == by_heap(g, source)) << "round " << round;
  }
  EXPECT_GT(finished, 600);  // the continuous kinds rarely tie
  EXPECT_GT(gave_up, 50);    // integer weights do
}

TEST(DijkstraInto, TieFoundAfterTheMoveFallsBackToTheHeapRules) {
  // A wide star gives the heap enough entries to move to buckets; a chain of
  // distinct weights leads on to a diamond whose two tails tie.
  std::vector<Edge> edges;
  const std::uint32_t star = 3000, chain = 50;
  for (std::uint32_t v = 1; v <= star; ++v) edges.push_back({0, v, 1.0 + v * 1e-3});
  for (std::uint32_t v = star; v < star + chain; ++v) edges.push_back({v, v + 1, 1.0 + v * 1e-4});
  const std::uint32_t a = star + chain + 1, b = a + 1, t = a + 2;
  edges.push_back({star + chain, b, 1.25});
  edges.push_back({star + chain, a, 1.25});
  edges.push_back({a, t, 1.75});
  edges.push_back({b, t, 1.75});
  const CsrGraph g = make_graph(t + 1, edges);
  DijkstraWorkspace ws;
  const auto plan = plan_for(g, 0, 0);
  ASSERT_TRUE(plan.has_value());
  EXPECT_FALSE(run(g, 0, plan, ws).has_value());
  std::vector<double> dist(g.n);
  std::vector<std::int32_t> pred(g.n);
  dijkstra_into(valid(g), 0, dist, pred, ws);
  EXPECT_TRUE((Result{dist, pred}) == by_heap(g, 0));
  EXPECT_EQ(pred[t], static_cast<std::int32_t>(b));  // b leaves the heap first: it was pushed first
}

}  // namespace
}  // namespace qv
