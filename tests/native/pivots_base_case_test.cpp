/*
 * Drives find_pivots and base_case directly on graphs of two to five nodes and compares both the
 * results and the state left behind. Runs start from bmssp_state with source node 0, and some
 * tests then overwrite records to set up the keys they need. Keys compare by distance, then hops,
 * then node, which decides the expected values where distances tie. The settle log is checked
 * beside the returned lists: base_case logs the nodes it settles, while find_pivots must log
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/leaf.hpp"
#include "engine/pivots.hpp"
#include "common/internal_error.hpp"
#include "test_graphs.hpp"

namespace qv {
namespace {

using testing::Edge;
using Nodes = std::vector<std::uint32_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::bmssp_state;
using testing::plain_graph;

// Copies into a std::vector so that EXPECT_EQ compares element by element, order and repeats
// included.
Nodes nodes(const Vec<std::uint32_t>& v) { return Nodes(v.begin(), v.end()); }

TEST(FindPivots, Table) {
  struct Case {
    std::string name;
    std::vector<Edge> edges;
    std::uint64_t k;
    Key bound;
    Nodes frontier;
    Nodes pivots;
    Nodes reached;
    bool covered = false;
    Nodes complete = {};
  };
  const std::vector<Edge> fan = {{0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}};
  // 0 -> 1 -> {2, 3}; node 1 starts with a worse key of its own.
  const std::vector<Edge> chain = {{0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}};
  // A pivot roots a tree of at least k nodes. In the chain with k = 2, node 1 drops from 5.0 to
  // 1.0 through node 0 and so hangs below it, leaving 0 as the only root. With the bound at 1.5,
  // nodes 2 and 3 would enter at 2.0 and stay out, yet 0 and 1 still make the two nodes needed.
  const std::vector<Case> cases = {
      {"early exit: the frontier, W to the overflow", fan, 1, infinite_key(), {1, 0, 1}, {1, 0, 1}, {1, 0, 2, 3}, true},
      {"complete frontier node: all W", fan, 1, infinite_key(), {1, 0, 1}, {1, 0, 1}, {1, 0, 2, 3, 4}, false, {1}},
      {"no edges, k = 1: every member is a pivot", fan, 1, infinite_key(), {2, 1, 2}, {2, 1, 2}, {2, 1}},
      {"no edges, k = 2: no pivots", fan, 2, infinite_key(), {2, 1, 2}, {}, {2, 1}},
      {"a member with a tight parent in W is no pivot", chain, 2, infinite_key(), {0, 1}, {0}, {0, 1, 2, 3}},
      {"keys not below the bound stay out of W", chain, 2, Key{1.5, 0, 0}, {0, 1}, {0}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsrGraph g = plain_graph(5, c.edges);
    EngineState s = bmssp_state(g, c.k, 1, 0);
    s.records[1] = VertexRecord{5.0, 3, -1};
    for (const std::uint32_t x : c.complete) s.mark_complete(x);
    // Cleared after the setup's mark_complete calls, so that the final check sees only what
    // find_pivots itself might log.
    s.settle_log.clear();
    const engine::PivotsResult r = engine::find_pivots(s, c.bound, c.frontier);
    EXPECT_EQ(nodes(r.pivots), c.pivots);
    EXPECT_EQ(nodes(r.reached), c.reached);
    EXPECT_EQ(r.covered, c.covered);
    if (c.covered) {
      EXPECT_EQ(s.key(4), (Key{1.0, 1, 4})) << "a relaxation past the overflow still applies";
    }
    EXPECT_TRUE(s.settle_log.empty());
  }
}

// Node 0's path improved by less than an ulp of 1's distance, over more
// hops: its offer refreshed 1 without rewriting it, so 1's hops lag 0's.
// The link 0 -> 1 is still tight, and 0 roots the whole chain.
TEST(FindPivots, ALinkWhoseHopsLagIsTight) {
  // With k = 3 the root needs all three nodes. Node 0 offers 1 the distance 0.0 + 1.0 over 6 hops
  // against the stored 2; were the link judged by hops as well, 0 would stand alone and there
  // would be no pivot.
  const CsrGraph g = plain_graph(3, {{0, 1, 1.0}, {1, 2, 1.0}});
  EngineState s = bmssp_state(g, 3, 1, 0);
  s.records[0] = VertexRecord{0.0, 5, -1};
  s.records[1] = VertexRecord{1.0, 2, 0};
  const engine::PivotsResult r = engine::find_pivots(s, infinite_key(), Nodes{0});
  EXPECT_EQ(nodes(r.reached), (Nodes{0, 1, 2}));
  EXPECT_FALSE(r.covered);
  EXPECT_EQ(s.key(1), (Key{1.0, 2, 1})) << "the refresh leaves the record";
  EXPECT_EQ(nodes(r.pivots), (Nodes{0}));
}

TEST(FindPivots, UpdatesAboveTheBoundRemainInTheState) {
  const CsrGraph g = plain_graph(4, {{0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}});
  EngineState s = bmssp_state(g, 2, 1, 0);
  // Nodes 2 and 3 are offered 2.0, above the bound of 1.5. The result is ignored here because only
  // the records matter: they must keep these offers.
  engine::find_pivots(s, Key{1.5, 0, 0}, Nodes{0});
  EXPECT_EQ(s.key(1), (Key{1.0, 1, 1}));
  EXPECT_EQ(s.key(2), (Key{2.0, 2, 2}));
  EXPECT_EQ(s.records[3].pred, 1);
}

TEST(BaseCase, Table) {
  struct Case {
    std::string name;
    std::vector<Edge> edges;
    std::uint64_t k;
    Key bound;
    Key expected_bound;
    Nodes settled;
  };
  const std::vector<Edge> tree = {{0, 1, 1.0}, {0, 2, 2.0}, {1, 3, 1.0}};
  // Two parallel zero-weight edges push node 1 twice with the same key.
  const std::vector<Edge> twin = {{0, 1, 0.0}, {0, 1, 0.0}, {1, 2, 1.0}};
  // The search ends at the (k + 1)-th node found, whose key becomes the new bound, and only nodes
  // strictly below it are settled. With k = 3 that is node 3 at (2.0, 2 hops), so node 2 at (2.0,
  // 1 hop) still counts as below. In the twin case, counting node 1 twice would end the search
  // there and return its key instead of node 2's.
  const std::vector<Case> cases = {
      {"no out-edges", {}, 1, infinite_key(), infinite_key(), {0}},
      {"k = 1 stops after the second node", tree, 1, infinite_key(), Key{1.0, 1, 1}, {0}},
      {"k = 3 finds all within reach", tree, 3, infinite_key(), Key{2.0, 2, 3}, {0, 1, 2}},
      {"k large, everything below B", tree, 9, infinite_key(), infinite_key(), {0, 1, 2, 3}},
      {"candidates not below B change nothing", tree, 1, Key{0.5, 0, 0}, Key{0.5, 0, 0}, {0}},
      {"a node pushed twice is found once", twin, 2, infinite_key(), Key{1.0, 2, 2}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsrGraph g = plain_graph(4, c.edges);
    EngineState s = bmssp_state(g, c.k, 1, 0);
    Vec<std::uint32_t> settled;
    const Key b = engine::base_case(s, c.bound, Nodes{0}, settled);
    EXPECT_EQ(b, c.expected_bound);
    EXPECT_EQ(nodes(settled), c.settled);
    // A fatal check, because the loop below indexes settle_log by the expected length.
    ASSERT_EQ(s.settle_log.size(), c.settled.size());
    for (std::size_t i = 0; i < c.settled.size(); ++i) EXPECT_EQ(s.settle_log[i].node, c.settled[i]);
  }

  // The (k + 1)-th node's edges were relaxed before the loop ended.
  const CsrGraph g = plain_graph(4, tree);
  EngineState s = bmssp_state(g, 1, 1, 0);
  Vec<std::uint32_t> settled;
  engine::base_case(s, infinite_key(), Nodes{0}, settled);
  EXPECT_EQ(s.key(3), (Key{2.0, 2, 3}));
  // Node 1's own key is the returned bound, so it is left incomplete although its edge to 3 has
  // already been relaxed.
  EXPECT_FALSE(s.is_complete(1));
  EXPECT_EQ(s.records[2].dhat, 2.0);
}

TEST(BaseCase, RequiresExactlyOneNode) {
  const CsrGraph g = plain_graph(2, {});
  EngineState s = bmssp_state(g, 1, 1, 0);
  Vec<std::uint32_t> settled;
  for (const Nodes& frontier : {Nodes{}, Nodes{0, 1}}) {
    try {
      engine::base_case(s, infinite_key(), frontier, settled);
      // ADD_FAILURE does not return from the test as FAIL would, so the second frontier is tried
      // even if the first is wrongly accepted.
      ADD_FAILURE() << "no failure";
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(), "BaseCase requires |S| == 1");
    }
  }
  EXPECT_EQ(s.records[1].dhat, kInf);
}

}  // namespace
}  // namespace qv
