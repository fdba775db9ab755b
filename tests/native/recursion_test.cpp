#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/params.hpp"
#include "engine/recursion.hpp"
#include "queue/block_queue.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using Nodes = std::vector<std::uint32_t>;
using testing::bmssp_state;
using testing::plain_graph;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(BmsspBlockSize, Table) {
  struct Row {
    std::uint64_t t, level, n, m;
  };
  const std::vector<Row> rows = {
      {1, 1, 10, 1},                         // level 1 always pulls single nodes
      {3, 3, 1000, 64},                      //
      {7, 3, 1000, 1000},                    // capped at N
      {62, 2, kMax, std::uint64_t{1} << 62}, // largest exponent taken as a power
      {63, 2, 5, 5},                         // exponent 63: N
      {std::uint64_t{1} << 63, 3, 7, 1},     // t (l - 1) wraps to 0
      {1, 2, 0, 1},                          // never 0
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bmssp_block_size(r.t, r.level, r.n), r.m) << "t=" << r.t << " level=" << r.level << " n=" << r.n;
  }
}

TEST(BelowSizeLimit, Table) {
  struct Row {
    std::uint64_t size, k, shift;
    bool below;
  };
  const std::uint64_t top = std::uint64_t{1} << 63;
  const std::vector<Row> rows = {
      {0, 1, 0, true},        {1, 1, 0, false},       {255, 2, 7, true},   {256, 2, 7, false},
      {kMax, 1, 63, false},   {top - 1, 1, 63, true}, {kMax, 3, 63, true},  // 3 * 2^63 >= 2^64
      {kMax, 1, 64, true},    {5, 1, 99, true},       {5, top, 65, true},  // 2^128: no wrap to 0
      {kMax, kMax, 99, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(below_size_limit(r.size, r.k, r.shift), r.below) << r.size << " " << r.k << " " << r.shift;
  }
}

TEST(BmsspRecursion, NoPivotsCompletesTheReachedNodesBelowTheBound) {
  const CsrGraph g = plain_graph(4, {});
  EngineState s = bmssp_state(g, 2, 1, 0);
  s.records[3] = VertexRecord{2.0, 1, -1};
  s.records[2] = VertexRecord{7.0, 1, -1};
  s.records[1] = VertexRecord{1.0, 1, -1};
  const Key bound{5.0, 0, 0};
  Vec<std::uint32_t> settled;
  const std::uint64_t rng_before = s.rng_state;
  EXPECT_EQ(engine::recursion<BlockQueue>(s, 2, bound, Nodes{3, 2, 1}, settled), bound);
  EXPECT_EQ(Nodes(settled.begin(), settled.end()), (Nodes{3, 1}));
  ASSERT_EQ(s.settle_log.size(), 2u);
  EXPECT_EQ(s.settle_log[0].node, 3u);
  EXPECT_EQ(s.settle_log[1].node, 1u);
  EXPECT_EQ(s.rng_state, rng_before);
}

TEST(BmsspRecursion, PulledNodesAlreadyCompleteAreSkipped) {
  // Level 1, k = t = 1: FindPivots exits early, both frontier nodes become
  // pivots, and node 1 was completed before the call: it is neither searched
  // from nor listed, as the call lists what it completes. Node 0's band
  // leaves 2 incomplete, so 0 is listed; 2, without out-edges, relaxes
  // nothing in its band and is not; 3 completes as a node of W.
  const CsrGraph g = plain_graph(4, {{0, 2, 1.0}, {1, 3, 1.0}});
  EngineState s = bmssp_state(g, 1, 1, 0);
  s.records[1] = VertexRecord{0.5, 1, -1};
  s.mark_complete(1);
  s.settle_log.clear();
  Vec<std::uint32_t> settled;
  EXPECT_EQ(engine::recursion<BlockQueue>(s, 1, infinite_key(), Nodes{0, 1}, settled), infinite_key());
  EXPECT_EQ(Nodes(settled.begin(), settled.end()), (Nodes{0, 3}));
  Nodes logged;
  for (const SettleEntry& e : s.settle_log) logged.push_back(e.node);
  EXPECT_EQ(logged, (Nodes{0, 2, 3}));
  EXPECT_EQ(s.key(3), (Key{1.5, 2, 3}));
}

}  // namespace
}  // namespace qv
