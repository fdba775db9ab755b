/*
 * Checks the strict order of keys by dist, then hops, then node, and the relaxation rule that
 * builds on it. The order is first fixed by a table of pairs, and the faster forms used for path
 * lengths must then agree with it on every pair of a grid. The relaxation tests set up an
 * EngineState on a three-node graph, put records in place or start from source 0, and read the key
 * and predecessor back. relax takes a single edge, while relax_bounded also filters by a bound and
 * queues what it accepts in a LeafHeap. The last test covers the log that mark_complete writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/key.hpp"
#include "engine/leaf.hpp"
#include "engine/state.hpp"
#include "engine/transform.hpp"
#include "queue/ordered_key.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Key, StrictOrderTable) {
  struct Pair {
    std::string name;
    Key lo;
    Key hi;
  };
  // Plain double comparison would fail the first row, where the zeros are equal, and the NaN row,
  // where nothing compares. In "node compares unsigned" the larger id has its top bit set and
  // would sort before 2 if read as signed. The last row shows that infinite_key() works as a
  // strict upper bound even for node 0xFFFFFFFE.
  const std::vector<Pair> pairs = {
      {"-0.0 before +0.0", {-0.0, 0, 0}, {0.0, 0, 0}},
      {"+0.0 before the smallest subnormal", {0.0, 9, 9}, {5e-324, 0, 0}},
      {"-inf before the most negative finite", {-kInf, 0, 0}, {-1e308, 0, 0}},
      {"negative before positive", {-1.0, 0, 0}, {0.5, 0, 0}},
      {"+inf before NaN", {kInf, HOPS_UNREACHED, 0}, {kNaN, 0, 0}},
      {"dist decides before hops", {1.0, HOPS_UNREACHED, 7}, {std::nextafter(1.0, 2.0), 0, 0}},
      {"hops decide on equal dist", {1.0, 5, 9}, {1.0, 6, 0}},
      {"hops compare signed", {1.0, -1, 0}, {1.0, 0, 0}},
      {"node decides last", {1.0, 5, 3}, {1.0, 5, 4}},
      {"node compares unsigned", {1.0, 5, 2}, {1.0, 5, (std::uint32_t{1} << 31) + 1}},
      {"every node key is below the top bound", {kInf, HOPS_UNREACHED, 0xFFFFFFFEu}, infinite_key()},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.lo < p.hi);
    EXPECT_TRUE(p.lo <= p.hi);
    EXPECT_FALSE(p.hi < p.lo);
    EXPECT_FALSE(p.hi <= p.lo);
    EXPECT_FALSE(p.lo == p.hi);
    EXPECT_TRUE(p.lo <= p.lo);
    EXPECT_FALSE(p.lo < p.lo);
  }
}

TEST(Key, EqualityIsBitwiseOnDist) {
  // Both results are the reverse of what == gives on doubles: NaN equals itself here, and the two
  // zeros differ. The extra parentheses keep the commas in the braces from splitting the macro
  // argument.
  EXPECT_TRUE((Key{kNaN, 1, 2} == Key{kNaN, 1, 2}));
  EXPECT_FALSE((Key{0.0, 1, 2} == Key{-0.0, 1, 2}));
  EXPECT_FALSE((Key{1.0, 1, 2} == Key{1.0, 2, 2}));
  EXPECT_EQ(infinite_key().hops, HOPS_UNREACHED);
  EXPECT_EQ(infinite_key().node, std::numeric_limits<std::uint32_t>::max());
}

TEST(Key, PathOrderAndWordsFollowTheKeyOrderOnPathLengths) {
  // Path lengths only: -0.0 up to +inf, with no negative values and no NaN, so the agreement
  // checked below is not shown for those.
  const double dists[] = {
      -0.0, 0.0, 5e-324, 1e-300, 0.1, 1.0, std::nextafter(1.0, 2.0), 1e300, std::numeric_limits<double>::max(), kInf};
  const std::int32_t hops[] = {0, 1, 7, HOPS_UNREACHED};
  const std::uint32_t nodes[] = {0, 1, (std::uint32_t{1} << 31) + 1, 0xFFFFFFFFu};
  std::vector<Key> keys;
  for (const double d : dists) {
    for (const std::int32_t h : hops) {
      for (const std::uint32_t x : nodes) keys.push_back(Key{d, h, x});
    }
  }
  for (const Key& a : keys) {
    // The round trip must give back the exact key, including the sign of -0.0, since == compares
    // dist by its bits.
    ASSERT_EQ(OrderedKey::of_path(a).path_key(), a);
    for (const Key& b : keys) {
      ASSERT_EQ(path_key_less(a, b), a < b) << a.dist << " " << b.dist;
      // Comparing the words has to rank hops above node: a node of 0xFFFFFFFF with 0 hops still
      // comes before node 0 with 1 hop at the same dist.
      ASSERT_EQ(OrderedKey::of_path(a) < OrderedKey::of_path(b), a < b) << a.dist << " " << b.dist;
    }
  }
}

// Three nodes: 0 -> 2 and 1 -> 2, weights set per case.
CsrGraph two_into_one(double w0, double w1) { return testing::make_graph(3, {{0, 2, w0}, {1, 2, w1}}); }

TEST(Relax, RuleTable) {
  struct Case {
    std::string name;
    std::uint32_t u;  // tail, 0 or 1; relaxes its only edge into node 2
    double weight;
    double dhat_u;
    std::int64_t hops_u;
    double dhat_v;
    std::int64_t hops_v;
    std::int64_t pred_v;
    // relax returns only a bool, true for both Updated and Refreshed. The two are told apart by
    // the record: a refresh leaves key and predecessor as they were.
    Relaxation outcome;
  };
  constexpr Relaxation kUpdated = Relaxation::Updated;
  constexpr Relaxation kRejected = Relaxation::Rejected;
  // The candidate is (dhat_u + weight, hops_u + 1). For "equal distance, fewer hops wins" that is
  // (3.0, 2) against (3.0, 3). With 3 hops at the tail it is (3.0, 4), which loses unless the tail
  // is already the predecessor. On a full tie the lower tail id wins, so tail 0 replaces
  // predecessor 1, but a predecessor of -1 is lower still and blocks it. In the last row the sum
  // is -0.0, which sorts before +0.0 despite 8 hops against 1.
  const std::vector<Case> cases = {
      {"unreached head", 1, 2.0, 1.0, 3, kInf, HOPS_UNREACHED, -1, kUpdated},
      {"smaller distance wins despite more hops", 1, 1.0, 1.0, 9, 2.5, 1, 0, kUpdated},
      {"larger distance loses", 1, 2.0, 1.0, 0, 2.5, 9, 0, kRejected},
      {"equal distance, fewer hops wins", 1, 2.0, 1.0, 1, 3.0, 3, 0, kUpdated},
      {"equal distance, more hops loses", 1, 2.0, 1.0, 3, 3.0, 3, 0, kRejected},
      {"equal distance, more hops from the predecessor refreshes", 1, 2.0, 1.0, 3, 3.0, 3, 1, Relaxation::Refreshed},
      {"larger distance from the predecessor loses", 1, 2.5, 1.0, 0, 3.0, 1, 1, kRejected},
      {"full tie, higher pred is replaced", 0, 2.0, 1.0, 2, 3.0, 3, 1, kUpdated},
      {"full tie, same pred refreshes", 1, 2.0, 1.0, 2, 3.0, 3, 1, Relaxation::Refreshed},
      {"full tie, lower pred blocks", 1, 2.0, 1.0, 2, 3.0, 3, 0, kRejected},
      {"full tie, pred -1 never qualifies", 0, 2.0, 1.0, 2, 3.0, 3, -1, kRejected},
      {"-0.0 sum beats +0.0", 1, -0.0, -0.0, 7, 0.0, 1, 0, kUpdated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both edges get the same weight, so a row can use either tail.
    const CsrGraph g = two_into_one(c.weight, c.weight);
    EngineState s = testing::bmssp_state(g, 1, 1, 0);
    // For tail 0 this overwrites the source's own starting record, which is why each row builds a
    // new state.
    s.records[c.u] = VertexRecord{c.dhat_u, static_cast<std::int32_t>(c.hops_u), -1};
    s.records[2] = VertexRecord{c.dhat_v, static_cast<std::int32_t>(c.hops_v), static_cast<std::int32_t>(c.pred_v)};
    const Key before = s.key(2);
    const bool updated = s.relax(c.u, 2, c.weight);
    EXPECT_EQ(updated, c.outcome != Relaxation::Rejected);
    if (c.outcome == Relaxation::Updated) {
      EXPECT_EQ(s.key(2), (Key{c.weight + c.dhat_u, static_cast<std::int32_t>(c.hops_u + 1), 2}));
      EXPECT_EQ(s.records[2].pred, static_cast<std::int32_t>(c.u));
    } else {
      EXPECT_EQ(s.key(2), before);
      EXPECT_EQ(s.records[2].pred, c.pred_v);
    }
  }
}

TEST(Relax, RepeatedZeroWeightRelaxationAndBound) {
  const CsrGraph g = two_into_one(-0.0, 0.0);
  EngineState s = testing::bmssp_state(g, 1, 1, 0);
  // The source sits at (+0.0, 0): a -0.0 edge keeps +0.0 and adds a hop.
  for (int round = 0; round < 2; ++round) {
    // In the second round the candidate equals the stored key and node 0 is already the
    // predecessor, so this is a refresh and still returns true.
    EXPECT_TRUE(s.relax(0, 2, -0.0));
    EXPECT_EQ(std::signbit(s.records[2].dhat), false);
    EXPECT_EQ(s.key(2), (Key{0.0, 1, 2}));
    EXPECT_EQ(s.records[2].pred, 0);
  }
  // Node 1 is unreached: the leaf relaxes nothing out of it.
  LeafHeap heap;
  // The bound is the largest one, so it is the unreached tail and not the bound that keeps the
  // heap empty.
  engine::relax_bounded(s, heap, 1, engine::LeafBound(infinite_key()));
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(s.key(1), (Key{kInf, HOPS_UNREACHED, 1}));

  // The leaf applies the rule only to candidates strictly below the bound.
  EngineState b = testing::bmssp_state(g, 1, 1, 0);
  // The candidate is exactly (0.0, 1, 2), equal to the bound, so it is dropped and node 2 stays
  // unreached.
  engine::relax_bounded(b, heap, 0, engine::LeafBound(Key{0.0, 1, 2}));
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(b.records[2].hops, HOPS_UNREACHED);
  // Raising only the bound's node to 3 puts the same candidate strictly below it. The state can be
  // used again because the call before changed nothing in it.
  engine::relax_bounded(b, heap, 0, engine::LeafBound(Key{0.0, 1, 3}));
  EXPECT_EQ(heap.size(), 1u);
  EXPECT_EQ(b.key(2), (Key{0.0, 1, 2}));
}

TEST(MarkComplete, LogsEachNodeOnce) {
  const CsrGraph g = two_into_one(1.0, 1.0);
  EngineState s = testing::bmssp_state(g, 1, 1, 0);
  s.relax(0, 2, 1.0);
  s.mark_complete(2);
  s.mark_complete(0);
  // The repeated call must add no entry. The log keeps the order of the calls, not of the
  // distances: node 2 at 1.0 stands before node 0 at 0.0.
  s.mark_complete(2);
  ASSERT_EQ(s.settle_log.size(), 2u);
  EXPECT_EQ(s.settle_log[0].node, 2u);
  EXPECT_EQ(s.settle_log[0].dhat, 1.0);
  EXPECT_EQ(s.settle_log[1].node, 0u);
  EXPECT_EQ(s.settle_log[1].dhat, 0.0);
  EXPECT_FALSE(s.is_complete(1));
}

}  // namespace
}  // namespace qv
