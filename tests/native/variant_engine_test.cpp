/*
 * Exercises the engine from its parts up to whole runs: first the queue and the heap, then single
 * calls of the pivot search and the leaf, then the recursion, and last run_engine. The lower tests
 * build an EngineState by hand, pass it to one step and read back the records, marks and epoch
 * which that step left in it. The whole-run tests compare distances with a plain Dijkstra run on
 * the same graph, check each predecessor against the graph's edges, and then feed in arrays that
 * were altered after validation. Random inputs come from generators with fixed seeds, so a failing
 * case can be run again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "queue/block_queue.hpp"
#include "engine/transform.hpp"
#include "common/internal_error.hpp"
#include "dijkstra/dijkstra.hpp"
#include "test_graphs.hpp"
#include "engine/leaf.hpp"
#include "engine/pivots.hpp"
#include "engine/recursion.hpp"
#include "variants/registry.hpp"
#include "engine/params.hpp"
#include "engine/run.hpp"
#include "queue/simple_queue.hpp"
#include "engine/state.hpp"

namespace qv {
namespace {

using testing::Edge;
using testing::make_graph;
using testing::valid;
using testing::view;
using Nodes = std::vector<std::uint32_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Passed as k or t to show that arithmetic on the parameters copes with the top of the range,
// where adding 1 wraps to 0.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Copies into a std::vector so that results can be compared with, and printed beside, the Nodes
// literals in the expectations.
Nodes nodes(const Vec<std::uint32_t>& v) { return Nodes(v.begin(), v.end()); }

// Whether a leaf call's settled mark of x is set; a state makes the marks
// only for the leaf calls that use them.
bool leaf_marked(const EngineState& s, std::uint32_t x) {
  // The allocation test has to come first: a state that made no marks then reads as unmarked, and
  // contains() is not called on storage that was never set up.
  return s.settled_in_leaf.allocated() && s.settled_in_leaf.contains(x);
}

// The argument order is also the comparison order: distance first, then hops, then node id. Two
// different nodes therefore never have equal keys.
Key key(double dist, std::int32_t hops, std::uint32_t node) { return Key{dist, hops, node}; }

EngineConfig plain_config(bool lazy = false) {
  EngineConfig c;
  c.lazy_pivots = lazy;
  return c;
}

// --- SimpleQueue -----------------------------------------------------------

TEST(SimpleQueue, LowerKeyReplacesAndStaleEntriesAreDropped) {
  SimpleQueue q(4, infinite_key());
  q.insert(7, key(5.0, 1, 7));
  q.insert(7, key(3.0, 1, 7));
  // The length counts queued nodes, not stored entries. Node 7 was inserted twice with different
  // keys and still counts once.
  EXPECT_EQ(q.len(), 1u);
  q.insert(7, key(3.0, 1, 7));  // same key: nothing changes
  q.insert(7, key(4.0, 0, 7));  // larger key: ignored
  q.insert(7, key(3.0, 2, 7));  // larger only in hops: ignored
  EXPECT_EQ(q.len(), 1u);
  Vec<std::uint32_t> out;
  // One node is queued and a pull may take four, so nothing is left behind and the queue's own
  // bound is returned.
  EXPECT_EQ(q.pull(out), infinite_key());
  EXPECT_EQ(nodes(out), Nodes{7});
  EXPECT_EQ(q.len(), 0u);
}

TEST(SimpleQueue, PullsInKeyOrderWithTheSmallestRemainingKeyAsBound) {
  const Key bound = key(100.0, 0, 0);
  SimpleQueue q(2, bound);
  q.insert(1, key(4.0, 0, 1));
  q.insert(2, key(1.0, 5, 2));
  q.insert(3, key(1.0, 2, 3));
  q.insert(4, key(-0.0, 9, 4));
  q.insert(5, key(0.0, 0, 5));
  q.insert(1, key(2.0, 0, 1));  // its 4.0 entry goes stale
  Vec<std::uint32_t> out;
  // The current keys in order are 4 (-0.0), 5 (0.0), 3 (1.0, 2 hops), 2 (1.0, 5 hops) and 1 (2.0).
  // With a block of 2 the first pull takes nodes 4 and 5 and reports node 3's key, the smallest
  // one that stays.
  EXPECT_EQ(q.pull(out), key(1.0, 2, 3));
  EXPECT_EQ(nodes(out), (Nodes{4, 5}));  // -0.0 before +0.0
  EXPECT_EQ(q.pull(out), key(2.0, 0, 1));
  EXPECT_EQ(nodes(out), (Nodes{3, 2}));  // fewer hops first
  EXPECT_EQ(q.pull(out), bound);  // the stale (4.0, 1) entry is dropped
  EXPECT_EQ(nodes(out), Nodes{1});
  // Pulling from an empty queue is allowed. It returns the bound and also empties the output,
  // which still held node 1 from the pull before.
  EXPECT_EQ(q.pull(out), bound);
  EXPECT_TRUE(out.empty());
}

TEST(SimpleQueue, APulledNodeIsQueuedAfreshAndBatchesAreInserts) {
  SimpleQueue q(1, infinite_key());
  q.insert(3, key(2.0, 0, 3));
  q.insert(8, key(6.0, 0, 8));
  Vec<std::uint32_t> out;
  EXPECT_EQ(q.pull(out), key(6.0, 0, 8));
  EXPECT_EQ(nodes(out), Nodes{3});
  // Node 3 was pulled at 2.0 and comes back with the larger key 5.0, which counts because a pulled
  // node has no current key. Node 9 keeps 1.0 over the later 7.0, and node 8 repeats the key it
  // already has. That leaves three queued nodes: 9, 3 and 8.
  const QueueEntry batch[] = {{3, key(5.0, 0, 3)}, {9, key(1.0, 0, 9)}, {9, key(7.0, 0, 9)}, {8, key(6.0, 0, 8)}};
  q.insert_all(batch);
  EXPECT_EQ(q.len(), 3u);
  EXPECT_EQ(q.pull(out), key(5.0, 0, 3));
  EXPECT_EQ(nodes(out), Nodes{9});
  EXPECT_EQ(q.pull(out), key(6.0, 0, 8));
  EXPECT_EQ(nodes(out), Nodes{3});
}

// Distances over the whole total order: both zeros, NaN payloads of both
// signs, infinities, the extremes, and ties.
double any_dist(std::mt19937_64& rng) {
  static const double kDists[] = {-0.0,
                                  0.0,
                                  1.0,
                                  1.5,
                                  -2.0,
                                  kInf,
                                  -kInf,
                                  1e-300,
                                  1e300,
                                  4.9e-324,
                                  std::bit_cast<double>(std::uint64_t{0x7FF8000000000001}),
                                  std::bit_cast<double>(std::uint64_t{0xFFF8000000000002})};
  // Half of the draws are special values. The rest are quarters from 0 to 12.25, few enough that
  // equal distances are common and the order has to fall back on hops and node.
  return rng() % 2 == 0 ? kDists[rng() % std::size(kDists)] : static_cast<double>(rng() % 50) / 4.0;
}

std::int32_t any_hops(std::mt19937_64& rng) {
  static const std::int32_t kHops[] = {0, 1, 2, -1, std::numeric_limits<std::int32_t>::min(), HOPS_UNREACHED - 1};
  return kHops[rng() % std::size(kHops)];
}

// The queue against a map of current keys over long random runs: lower and
// not lower keys of queued nodes (stale heap or pool keys), pulled nodes
// queued again, runs of inserts that grow the queue far beyond M and runs
// of pulls that shrink it, so that pulls go through the heap and through
// the pool and the keys move between them both ways. Every pull must return
// the min(M, len) smallest nodes in increasing key order and the smallest
// key left, or B.
TEST(SimpleQueue, MatchesASortedModelThroughHeapAndPool) {
  const Key bound = infinite_key();
  for (const std::uint64_t block : {1u, 2u, 5u, 16u, 100u}) {
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE("M=" + std::to_string(block) + " seed=" + std::to_string(seed));
      std::mt19937_64 rng(seed);
      SimpleQueue q(block, bound);
      std::map<std::uint32_t, Key> model;
      // The ids are kept few (60 for M=1, 4020 for M=100) so that inserts often hit a node that is
      // already queued, while the queue can still grow to many blocks.
      const std::uint32_t node_count = 20 + static_cast<std::uint32_t>(block * 40);
      for (int phase = 0; phase < 12; ++phase) {
        const bool growing = phase % 2 == 0;
        for (int step = 0; step < 400; ++step) {
          // Even phases insert on 7 of 8 steps on average and odd phases on 1 of 8. The other
          // steps pull, so the length swings up and down six times per seed.
          if (growing ? rng() % 8 != 0 : rng() % 8 == 0) {
            const auto node = static_cast<std::uint32_t>(rng() % node_count);
            const Key k{any_dist(rng), any_hops(rng), node};
            q.insert(node, k);
            // try_emplace leaves an existing entry alone, so the next line can apply the queue's
            // rule by hand: only a strictly lower key replaces the current one.
            const auto [it, inserted] = model.try_emplace(node, k);
            if (!inserted && k < it->second) it->second = k;
          } else {
            std::vector<std::pair<Key, std::uint32_t>> sorted;
            for (const auto& [node, k] : model) sorted.emplace_back(k, node);
            // Comparing keys alone is enough for a unique order, because each key holds its node
            // id and the model has one key per node.
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            Nodes expected;
            for (std::size_t i = 0; i < sorted.size() && i < block; ++i) {
              expected.push_back(sorted[i].second);
              model.erase(sorted[i].second);
            }
            // sorted[block] is the first key the pull leaves behind. With block or fewer nodes
            // there is none, and the bound is expected; this also covers pulls from an empty
            // queue.
            const Key left = sorted.size() > block ? sorted[block].first : bound;
            Vec<std::uint32_t> pulled;
            ASSERT_EQ(q.pull(pulled), left);
            ASSERT_EQ(nodes(pulled), expected);
          }
          ASSERT_EQ(q.len(), model.size());
        }
      }
    }
  }
}

TEST(SimpleQueue, ZeroBlockSizeIsAnInternalError) { EXPECT_THROW(SimpleQueue(0, infinite_key()), InternalError); }

// --- State and leaf heap ---------------------------------------------------

TEST(EngineState, FreshState) {
  const CsrGraph g = make_graph(4, {{0, 1, 1.0}});
  const EngineState s(view(g), plain_config(), VariantParams{2, 3}, 2, 99);
  for (std::uint32_t x = 0; x < 4; ++x) {
    const VertexRecord& r = s.records[x];
    if (x == 2) {
      // Compares bits because -0.0 == 0.0 holds: a source distance of -0.0 would pass an ordinary
      // comparison.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(r.dhat), 0u);
      EXPECT_EQ(r.hops, 0);
    } else {
      EXPECT_EQ(r.dhat, kInf);
      EXPECT_EQ(r.hops, HOPS_UNREACHED);
      EXPECT_EQ(s.key(x), key(kInf, HOPS_UNREACHED, x));
      // Even an unreached node's key is strictly below the infinite key, so the infinite key as a
      // bound excludes no node of the graph.
      EXPECT_LT(s.key(x), infinite_key());
    }
    EXPECT_EQ(r.pred, -1);
    EXPECT_FALSE(s.is_complete(x));
    EXPECT_FALSE(leaf_marked(s, x));
  }
  EXPECT_TRUE(s.pivot_marks.empty());
  EXPECT_EQ(s.epoch, 0u);
  EXPECT_EQ(s.k, 2u);
  EXPECT_EQ(s.t, 3u);
  EXPECT_EQ(s.rng_state, 99u);
}

TEST(KeyHeap, PopsTheSortedKeysAndKeepsItsStorage) {
  std::mt19937_64 rng(5);
  std::vector<Key> keys;
  for (int i = 0; i < 500; ++i) {
    const double dist = (rng() % 4 == 0) ? -0.0 : static_cast<double>(rng() % 7) / 2.0;
    // Only 8 distances, 5 hop counts and 9 nodes are possible here, or 360 keys. 400 of the 500
    // draws stay as they are, so duplicates are certain and the heap must return each copy.
    keys.push_back({dist, static_cast<std::int32_t>(rng() % 5) - 1, static_cast<std::uint32_t>(rng() % 9)});
    // Keys from the ends of the order come back bit for bit (NaN payloads too).
    if (i % 5 == 0) keys.back() = Key{any_dist(rng), any_hops(rng), rng() % 2 == 0 ? 0u : 0xFFFFFFFFu};
  }
  std::vector<Key> sorted = keys;
  std::sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) { return a < b; });
  KeyHeap heap;
  for (int round = 0; round < 2; ++round) {
    heap.clear();
    for (const Key& k : keys) heap.push(k);
    EXPECT_EQ(heap.size(), keys.size());
    EXPECT_EQ(heap.capacity(), 512u);  // 64 doubled three times, kept by clear()
    std::vector<Key> popped;
    while (!heap.empty()) {
      EXPECT_EQ(heap.top(), sorted[popped.size()]);
      popped.push_back(heap.pop());
    }
    EXPECT_EQ(popped, sorted);
    heap.push(keys[0]);  // left behind for the next round's clear()
  }
}

// --- FindPivots and BaseCase -----------------------------------------------

TEST(EngineFindPivots, PassesStopEarly) {
  // One row per way the passes can end. k serves both as the limit on passes and as the tree size
  // a pivot needs when the passes run to that limit.
  struct Case {
    std::string name;
    std::vector<Edge> edges;
    std::uint64_t k;
    bool lazy;
    Nodes frontier;
    std::uint64_t passes_run;
    Nodes pivots;
  };
  const std::vector<Edge> path = {{0, 1, 1.0}, {1, 2, 1.0}};
  // On the path 0 -> 1 -> 2, pass 1 adds node 1, pass 2 adds node 2 and pass 3 adds nothing. With
  // k = 4 the plain configuration therefore stops after 3 passes and the lazy one after 2. With k
  // = 2 both allowed passes are used and tree size decides: node 0 roots three nodes and is a
  // pivot, while the lone node 3 is not.
  const std::vector<Case> cases = {
      {"pass 1 adds nothing: every parentless member is a pivot", {}, 3, false, {0, 3}, 1, {0, 3}},
      {"pass 2 adds nothing: trees of 2 nodes suffice", {{0, 1, 1.0}}, 3, false, {0}, 2, {0}},
      {"lazy stop after pass 2", path, 4, true, {0}, 2, {0}},
      {"without lazy pivots pass 3 ends the passes", path, 4, false, {0}, 3, {0}},
      {"k passes, and a tree below k nodes roots no pivot", path, 2, false, {0, 3}, 2, {0}},
      {"a frontier with a tight parent is no pivot", path, 2, false, {0, 1}, 2, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CsrGraph g = make_graph(4, c.edges);
    EngineState s(view(g), plain_config(c.lazy), VariantParams{c.k, 1}, 0, 0);
    for (const std::uint32_t x : c.frontier) {
      // Node 0 is the source and keeps its distance of 0. Other members get a finite distance
      // without a parent, as if reached earlier. In the last case the edge 0 -> 1 lowers node 1
      // from 5.0 to 1.0 and hangs it under node 0, so it no longer roots a tree.
      if (x != 0) s.records[x] = VertexRecord{5.0, 7, -1};
    }
    const engine::PivotsResult r = engine::find_pivots(s, infinite_key(), c.frontier);
    EXPECT_EQ(r.passes_run, c.passes_run);
    EXPECT_EQ(nodes(r.pivots), c.pivots);
  }
}

TEST(EngineFindPivots, EarlyExitReturnsTheFrontierAsPassed) {
  const CsrGraph g = make_graph(5, {{0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}});
  EngineState s(view(g), plain_config(), VariantParams{1, 1}, 0, 0);
  s.records[1] = VertexRecord{0.0, 0, -1};
  const Nodes frontier = {1, 0, 1};
  const engine::PivotsResult r = engine::find_pivots(s, infinite_key(), frontier);
  EXPECT_EQ(nodes(r.pivots), frontier);
  // The repeated 1 appears once in the reached list, but the frontier still has three entries.
  // With k = 1 the scan ends at the fourth reached node, one more than k times that length, so
  // node 4 is not listed although node 0 has an edge to it.
  EXPECT_EQ(nodes(r.reached), (Nodes{1, 0, 2, 3}));
  EXPECT_TRUE(r.covered);
}

TEST(EngineBaseCase, KOneSettlesAtMostTwoNodes) {
  const CsrGraph g = make_graph(4, {{0, 1, 2.0}, {0, 2, 1.0}, {2, 3, 1.0}});
  EngineState s(view(g), plain_config(), VariantParams{1, 1}, 0, 0);
  Vec<std::uint32_t> settled;
  const Nodes start = {0};
  const Key b = engine::base_case(s, infinite_key(), start, settled);
  // The leaf takes k + 1 = 2 nodes, 0 and then 2 at distance 1.0. The key of the last one becomes
  // the returned bound, and only nodes strictly below it count as settled, so node 2 is left
  // incomplete.
  EXPECT_EQ(b, key(1.0, 1, 2));
  EXPECT_EQ(nodes(settled), Nodes{0});
  EXPECT_TRUE(s.is_complete(0));
  EXPECT_FALSE(s.is_complete(2));
  EXPECT_EQ(s.records[3].dhat, 2.0);  // the second node's edges were relaxed
  EXPECT_EQ(s.epoch, 1u);
  EXPECT_FALSE(leaf_marked(s, 0));  // the call clears its own marks
  EXPECT_FALSE(leaf_marked(s, 2));
}

TEST(EngineBaseCase, BoundAndHugeK) {
  const CsrGraph g = make_graph(4, {{0, 1, 2.0}, {0, 2, 1.0}, {2, 3, 1.0}});
  EngineState s(view(g), plain_config(), VariantParams{kMax, 1}, 0, 0);
  Vec<std::uint32_t> settled;
  const Nodes start = {0};
  // k + 1 would wrap to 0; the leaf still runs to the bound.
  const Key bound = key(2.0, 1, 1);
  // The leaf runs out of keys below the bound before it reaches its node limit, so it returns the
  // bound it was given and both nodes it took are settled.
  EXPECT_EQ(engine::base_case(s, bound, start, settled), bound);
  EXPECT_EQ(nodes(settled), (Nodes{0, 2}));
  EXPECT_EQ(s.records[1].dhat, kInf);  // (2.0, 1, 1) is not below the bound
  EXPECT_EQ(s.records[3].dhat, kInf);  // (2.0, 2, 3) neither
}

// --- One Dijkstra run for the fallback variants ----------------------------

TEST(EngineFallback, FastAndHybridAnswerWithOneDijkstraRun) {
  std::mt19937_64 rng(11);
  const CsrGraph g = testing::random_graph(rng, 300, 900);
  // Pivots are a subset of the frontier, so the first descent from the
  // single source reaches the fallback level with the infinite bound.
  for (const std::string_view name : {"fast", "hybrid", "hybrid:1:0", "hybrid:0:5"}) {
    SCOPED_TRACE(std::string(name));
    const VariantChoice choice = *parse_variant(name);
    for (const VariantParams forced : {VariantParams{1, 1}, VariantParams{3, 2}, VariantParams{8, 12}}) {
      EngineConfig config = choice.config;
      config.params = forced;
      ConstantDegreeGraph t = constant_degree_transform(valid(g));
      // The transform renumbers the graph, so vertex 7 has to be translated to its first node
      // there. Without the transform the vertex id is used directly.
      const std::uint32_t source = config.transform ? t.first_node[7] : 7;
      const EngineParams p = engine_params(config.transform ? t.num_nodes : g.n, config);
      EngineState s = config.transform ? EngineState(t, config, VariantParams{p.k, p.t}, source, 0)
                                       : EngineState(view(g), config, VariantParams{p.k, p.t}, source, 0);
      const EngineGraph eg = s.graph;
      Vec<std::uint32_t> settled;
      const Nodes start = {source};
      // The queue type is a template argument of the recursion, so the variant's runtime choice
      // has to select between two instantiations.
      const Key b = choice.queue == VariantQueue::Simple
                        ? engine::recursion<SimpleQueue>(s, p.levels, infinite_key(), start, settled)
                        : engine::recursion<BlockQueue>(s, p.levels, infinite_key(), start, settled);
      EXPECT_EQ(b, infinite_key());
      // The epoch goes up by one per leaf call, so 1 means that a single call did all the work
      // whatever k and t were forced.
      EXPECT_EQ(s.epoch, 1u);
      // With an infinite bound nothing may be left half done: each node that has a distance must
      // be complete, and a node without one must not be.
      for (std::uint32_t x = 0; x < eg.num_nodes; ++x) EXPECT_EQ(s.is_complete(x), s.reached(x));
      for (const std::uint32_t x : settled) EXPECT_TRUE(s.is_complete(x));
    }
  }
}

TEST(EngineFallback, WithoutFallbackTheRecursionMakesManyLeafCalls) {
  std::mt19937_64 rng(11);
  const CsrGraph g = testing::random_graph(rng, 300, 900);
  ConstantDegreeGraph t = constant_degree_transform(valid(g));
  const EngineConfig config = parse_variant("hybrid:-1:0")->config;
  const EngineParams p = engine_params(t.num_nodes, config);
  // The test rests on a recursion with several levels; if the parameters gave fewer, the leaf
  // count below would say nothing about the missing fallback.
  ASSERT_GE(p.levels, 2u);
  const Nodes start = {t.first_node[7]};
  EngineState s(t, config, VariantParams{p.k, p.t}, t.first_node[7], 0);
  Vec<std::uint32_t> settled;
  engine::recursion<BlockQueue>(s, p.levels, infinite_key(), start, settled);
  EXPECT_GT(s.epoch, 1u);
}

// --- run_engine ------------------------------------------------------------

std::vector<double> reference_distances(const CsrGraph& g, std::uint64_t source) {
  std::vector<double> dist(g.n);
  std::vector<std::int32_t> pred(g.n);
  DijkstraWorkspace workspace;
  dijkstra_into(valid(g), static_cast<std::int64_t>(source), dist, pred, workspace);
  return dist;
}

EngineResult run_ok(std::string_view name, const CsrGraph& g, std::uint64_t source, std::uint64_t seed,
                    std::uint64_t k = 0, std::uint64_t t = 0) {
  // The optional is dereferenced without a check, so callers must pass a name that parse_variant
  // accepts.
  const VariantChoice choice = *parse_variant(name);
  auto r = run_engine(choice.queue, valid(g), source, seed, configure_variant(choice, g.n, g.num_edges(), k, t));
  if (!std::holds_alternative<EngineResult>(r)) throw std::runtime_error("run_engine returned an error");
  return std::get<EngineResult>(std::move(r));
}

constexpr std::string_view kNames[] = {"tuned",       "hybrid",     "simpleq",     "lazypiv",
                                       "notransform", "fast",       "hybrid:",     "hybrid:1:0",
                                       "hybrid:2:3",  "hybrid:0:1", "hybrid:-1:0", "hybrid:5:7"};

TEST(RunVariant, EveryVariantMatchesDijkstraOnRandomGraphs) {
  std::mt19937_64 rng(2026);
  const std::pair<std::uint64_t, std::uint64_t> forced[] = {{0, 0}, {1, 1}, {3, 2}, {2, 9}, {kMax, 1}, {1, kMax}};
  for (int trial = 0; trial < 120; ++trial) {
    // The first 90 trials have 1 to 40 vertices and the last 30 up to 400, with 0 to 3n edges
    // requested. Sparse draws leave many vertices unreachable, and n = 1 can occur.
    const std::uint64_t n = 1 + rng() % (trial < 90 ? 40 : 400);
    const std::uint64_t m = rng() % (3 * n + 1);
    const CsrGraph g = testing::random_graph(rng, n, m);
    const std::uint64_t source = rng() % n;
    const std::uint64_t seed = rng();
    const std::vector<double> expected = reference_distances(g, source);
    for (const std::string_view name : kNames) {
      for (const auto& [k, t] : forced) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " n=" + std::to_string(n) + " m=" + std::to_string(m) + " " +
                     std::string(name) + " k=" + std::to_string(k) + " t=" + std::to_string(t));
        const EngineResult r = run_ok(name, g, source, seed, k, t);
        for (std::uint64_t v = 0; v < n; ++v) {
          // Distances must agree bit for bit, with no tolerance, so a path summed in another order
          // or a zero of the other sign would fail.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(r.dist[v]), std::bit_cast<std::uint64_t>(expected[v]))
              << "vertex " << v;
        }
        for (std::uint64_t v = 0; v < n; ++v) {
          if (v == source || r.dist[v] == kInf) {
            ASSERT_EQ(r.pred[v], -1) << "vertex " << v;
            continue;
          }
          const std::int32_t p = r.pred[v];
          ASSERT_GE(p, 0) << "vertex " << v;
          bool tight = false;
          // A predecessor is judged by the graph and not against Dijkstra's choice: some edge from
          // p to v must give exactly the distance of v. The whole row is scanned because parallel
          // edges may differ in weight.
          for (auto e = g.indptr[p]; e < g.indptr[p + 1]; ++e) {
            tight = tight || (g.indices[e] == v && r.dist[v] == g.weights[e] + r.dist[p]);
          }
          ASSERT_TRUE(tight) << "vertex " << v;
        }
        // The same seed must give the same predecessors, not just the same distances. One of the
        // six parameter pairs is enough for this and keeps the number of runs down.
        if (k == 0) {
          const EngineResult again = run_ok(name, g, source, seed, k, t);
          ASSERT_TRUE(std::equal(r.pred.span().begin(), r.pred.span().end(), again.pred.span().begin()));
        }
      }
    }
  }
}

TEST(RunVariant, SingleVertexAndIsolatedSource) {
  const CsrGraph one = make_graph(1, {});
  // Both edges leave vertex 1, so source 0 has only an incoming edge and must reach nothing but
  // itself.
  const CsrGraph star = make_graph(3, {{1, 0, 1.0}, {1, 2, 1.0}});
  for (const std::string_view name : kNames) {
    SCOPED_TRACE(std::string(name));
    const EngineResult a = run_ok(name, one, 0, 0);
    EXPECT_EQ(a.dist[0], 0.0);
    EXPECT_EQ(a.pred[0], -1);
    const EngineResult b = run_ok(name, star, 0, 0);
    EXPECT_EQ(b.dist[0], 0.0);
    EXPECT_EQ(b.dist[1], kInf);
    EXPECT_EQ(b.dist[2], kInf);
    EXPECT_EQ(b.pred[0], -1);
    EXPECT_EQ(b.pred[1], -1);
    EXPECT_EQ(b.pred[2], -1);
  }
}

TEST(RunVariant, InputErrors) {
  const EngineConfig config;
  // A weight of -0.0 is valid input, since it does not compare below zero.
  const CsrGraph ok = make_graph(2, {{0, 1, -0.0}});
  EXPECT_TRUE(std::holds_alternative<EngineResult>(run_engine(VariantQueue::Block, valid(ok), 0, 0, config)));
  const double bad[] = {-1e-300, -std::numeric_limits<double>::denorm_min(), -1.0, kInf,
                        -kInf,   std::numeric_limits<double>::quiet_NaN()};
  for (const double w : bad) {
    // Only +inf passes check_graph; the others are written after it, for the
    // engine's own guard to see.
    CsrGraph g = make_graph(2, {{0, 1, 1.0}, {1, 0, 1.0}});
    const ValidGraph graph = valid(g);
    // The checked graph refers to the arrays of g, so this write shows through it. Entry 1 is the
    // edge 1 -> 0, which can be reached from source 0.
    g.weights[1] = w;
    for (const VariantQueue q : {VariantQueue::Block, VariantQueue::Simple}) {
      auto r = run_engine(q, graph, 0, 0, config);
      ASSERT_TRUE(std::holds_alternative<BmsspError>(r)) << w;
      EXPECT_EQ(std::get<BmsspError>(r), BmsspError::InvalidWeight) << w;
      // Source 2 is one past the last vertex. The bad weight is still in place, so the call has
      // two errors and the expected one shows which check wins.
      auto out = run_engine(q, graph, 2, 0, config);  // the source is checked first
      ASSERT_TRUE(std::holds_alternative<BmsspError>(out));
      EXPECT_EQ(std::get<BmsspError>(out), BmsspError::SourceOutOfRange);
    }
  }
}

// The arrays change after the check (their lengths cannot: the graph's
// spans keep the checked ones).
TEST(RunVariant, StructureGuard) {
  // The lambdas in the table capture nothing, which is what lets them convert to a plain function
  // pointer.
  struct Case {
    std::string_view message;
    void (*breaks)(CsrGraph&);
  };
  // The intact graph has indptr {0, 1, 2} and indices {1, 0}, and each row changes one entry.
  // Setting indptr[1] to 3 puts it above the 2 that follows, -1 puts it below the 0 before it, and
  // neighbour 2 equals n, the first id out of range.
  const Case cases[] = {
      {"malformed CSR: indptr[0] != 0 (1 != 0)", [](CsrGraph& g) { g.indptr[0] = 1; }},
      {"malformed CSR: indptr[n] != nnz (1 != 2)", [](CsrGraph& g) { g.indptr[2] = 1; }},
      {"malformed CSR: indptr not monotone", [](CsrGraph& g) { g.indptr[1] = 3; }},
      {"malformed CSR: indptr not monotone", [](CsrGraph& g) { g.indptr[1] = -1; }},
      {"malformed CSR: neighbor id out of range", [](CsrGraph& g) { g.indices[1] = 2; }},
  };
  for (const Case& c : cases) {
    CsrGraph g = make_graph(2, {{0, 1, 1.0}, {1, 0, 1.0}});
    const ValidGraph graph = valid(g);
    c.breaks(g);
    // The guard has to report the same message whether or not the graph is transformed, so each
    // broken array is run both ways.
    for (const bool transform : {true, false}) {
      EngineConfig config;
      config.transform = transform;
      try {
        // Broken structure is expected as an exception, unlike a bad weight or source, which comes
        // back as an error value. A normal return therefore counts as a failure.
        run_engine(VariantQueue::Block, graph, 0, 0, config);
        ADD_FAILURE() << "no failure for " << c.message;
      } catch (const InternalError& e) {
        EXPECT_EQ(std::string_view(e.what()), c.message);
      }
    }
  }
}

}  // namespace
}  // namespace qv
