/*
 * Checks `BlockQueue` and the selection routines under it, first on small inputs with results
 * worked out by hand, then on random ones against a second way to get the same answer: textbook
 * steps, a twin queue or a sorted map. The random state is passed by reference through inserts,
 * batches and pulls, so tests compare it as well as the nodes: equal states mean equally many
 * draws. `layout()` exposes the blocks and bounds between operations. Batches must lie below
 * everything queued, so the random tests keep a falling level from which they take batch keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "queue/block_queue.hpp"
#include "queue/select.hpp"
#include "common/internal_error.hpp"

namespace qv {
namespace {

using Nodes = std::vector<std::uint32_t>;
using Blocks = std::vector<Nodes>;

// The largest key these queues take: a key equal to it is accepted, while {1000.0, 0, 1} is
// already too large. A pull that empties the queue returns it as the bound.
const Key kBound{1000.0, 0, 0};

// With zero hops, two keys of equal distance are ordered by the node id alone.
Key key(double dist, std::uint32_t node) { return Key{dist, 0, node}; }

// Copies into standard vectors, so that a layout can be compared with a braced literal and the
// copy outlives a temporary `layout()`.
Blocks blocks_of(const Vec<Vec<std::uint32_t>>& blocks) {
  Blocks out;
  for (const auto& b : blocks) out.emplace_back(b.begin(), b.end());
  return out;
}

// The bound is optional because many tests only need the nodes. The nodes come back in the order
// the queue gave them, which is not key order.
Nodes pull(BlockQueue& q, std::uint64_t& rng, Key* bound = nullptr) {
  Vec<std::uint32_t> nodes;
  const Key b = q.pull(nodes, rng);
  if (bound != nullptr) *bound = b;
  return Nodes(nodes.begin(), nodes.end());
}

// For pulls and blocks whose inner order is left by the selection: the test then fixes the set of
// nodes but not their positions.
Nodes sorted(Nodes v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The state moves by one constant per draw and wraps modulo 2^64, so after two draws from zero it
// is twice that constant. The tests below rely on this to count draws from the state.
TEST(SplitMix64, KnownSequenceFromZero) {
  std::uint64_t s = 0;
  EXPECT_EQ(splitmix64_next(s), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(splitmix64_next(s), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(s, 2 * 0x9E3779B97F4A7C15ULL);
}

TEST(Select, PartitionsAroundTheKthSmallestAndDrawsOncePerPass) {
  std::vector<QueueEntry> one = {{4, key(1.0, 4)}};
  std::uint64_t rng = 77;
  select_smallest(one, 1, rng);
  // A single entry is already selected, so nothing may be drawn.
  EXPECT_EQ(rng, 77u);

  // Two entries always take exactly one pass.
  std::vector<QueueEntry> two = {{1, key(2.0, 1)}, {0, key(1.0, 0)}};
  select_smallest(two, 1, rng);
  EXPECT_EQ(rng, 77u + 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(two[0].node, 0u);

  std::mt19937_64 gen(5);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t len = 1 + gen() % 60;
    std::vector<QueueEntry> e;
    // Eight distances for up to 60 entries give many ties, but the node id makes each key unique.
    // The k-th smallest is therefore one definite entry, and the comparisons below can be strict.
    for (std::uint32_t i = 0; i < len; ++i) e.push_back({i, Key{static_cast<double>(gen() % 8), 0, i}});
    const std::size_t k = 1 + gen() % len;
    std::vector<QueueEntry> sorted_e = e;
    std::sort(sorted_e.begin(), sorted_e.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    select_smallest(e, k, rng);
    // Only position k - 1 must agree with the full sort. The entries on either side are just on
    // the correct side of it, in no particular order.
    EXPECT_EQ(e[k - 1].node, sorted_e[k - 1].node);
    for (std::size_t i = 0; i < len; ++i) {
      if (i < k - 1) {
        EXPECT_TRUE(e[i].key() < e[k - 1].key());
      } else if (i >= k) {
        EXPECT_TRUE(e[k - 1].key() < e[i].key());
      }
    }
  }
}

// The selection written as its textbook steps: a Lomuto partition that
// swaps on each entry below the pivot. The entry order it leaves is what
// the recursion's later steps, and so the settlement order, depend on.
template <class Entry>
void textbook_select(std::vector<Entry>& e, std::size_t k, std::uint64_t& rng) {
  // `if constexpr` compiles just the branch for the entry type at hand, so `QueueEntry` needs no
  // `operator<` of its own.
  const auto before = [](const Entry& a, const Entry& b) {
    if constexpr (std::is_same_v<Entry, QueueEntry>) {
      return a.key() < b.key();
    } else {
      return a < b;
    }
  };
  if (e.size() == 1) return;
  std::size_t lo = 0;
  std::size_t hi = e.size() - 1;
  for (;;) {
    // The draw comes before the two-entry shortcut, so a range of two uses up one draw although it
    // needs no pivot. Moving it below the shortcut would shift every later draw.
    const std::uint64_t z = splitmix64_next(rng);
    if (hi - lo == 1) {
      if (before(e[hi], e[lo])) std::swap(e[lo], e[hi]);
      return;
    }
    // The pivot may be any entry of the closed range lo..hi, the last included, and waits at `hi`
    // while the others are scanned.
    std::swap(e[lo + z % (hi - lo + 1)], e[hi]);
    std::size_t i = lo;
    for (std::size_t j = lo; j < hi; ++j) {
      // `i` is the first place not yet known to hold an entry below the pivot. Entries equal to
      // the pivot are not swapped and so end on its right.
      if (before(e[j], e[hi])) std::swap(e[i++], e[j]);
    }
    std::swap(e[i], e[hi]);
    if (i == k - 1) return;
    // `i` is now the pivot's final index. Here it is at least 1, so `i - 1` cannot wrap around.
    if (i > k - 1) {
      hi = i - 1;
    } else {
      lo = i + 1;
    }
    // A range of one entry is in place and takes no draw. With k = 1 and the pivot landing at 1,
    // `hi` becomes 0 and the selection ends here.
    if (lo >= hi) return;
  }
}

// Selects the k smallest of `values` with `select` and by the textbook steps
// from the same random state: the entries must end in the same order,
// `same` position by position, and the random state must end the same.
template <class Entry, class Select, class Same>
void expect_textbook_order(std::vector<Entry> values, std::size_t k, std::uint64_t seed, Select select, Same same) {
  // Both selections work in place, so the reference run needs its own copy of the input.
  std::vector<Entry> expected = values;
  std::uint64_t expected_rng = seed;
  textbook_select(expected, k, expected_rng);
  std::uint64_t rng = seed;
  select(std::span<Entry>(values), k, rng);
  EXPECT_EQ(rng, expected_rng);
  // A failed `ASSERT_TRUE` returns from this helper only; the caller still tries its other
  // variants.
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(same(values[i], expected[i])) << "position " << i;
}

TEST(Select, LeavesTheEntriesInTheTextbookPartitionsOrder) {
  std::mt19937_64 gen(23);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t len = 1 + gen() % 300;
    // Few distinct distances, hops of both signs, and some keys repeated
    // whole, so that every word of the key decides some comparisons.
    std::vector<QueueEntry> entries;
    for (std::size_t i = 0; i < len; ++i) {
      // About one entry in four takes an id from 0 to 7, the rest take their own index, so some
      // ids occur several times.
      const auto node = static_cast<std::uint32_t>(gen() % 4 == 0 ? gen() % 8 : i);
      // The distances run from -4 to 4. Both 0.0 and -0.0 occur, which are equal as doubles but
      // differ in their bits.
      const double dist = (gen() % 2 == 0 ? -1.0 : 1.0) * static_cast<double>(gen() % 5);
      entries.emplace_back(node, Key{dist, static_cast<std::int32_t>(gen() % 5) - 2, node});
    }
    std::vector<OrderedKey> keys;
    for (const QueueEntry& entry : entries) keys.push_back(OrderedKey::of(entry.key()));
    const std::size_t k = 1 + gen() % len;
    // One seed serves all three variants below, each of which is compared with the textbook steps
    // on its own entry type.
    const std::uint64_t seed = gen();
    SCOPED_TRACE("trial " + std::to_string(trial));
    const auto same_key = [](const OrderedKey& a, const OrderedKey& b) { return a.high == b.high && a.low == b.low; };
    // The lambda fixes the entry type: `select_smallest` takes several, so its bare name could not
    // be deduced as the `Select` argument.
    expect_textbook_order(
        entries, k, seed, [](std::span<QueueEntry> e, std::size_t r, std::uint64_t& g) { select_smallest(e, r, g); },
        [](const QueueEntry& a, const QueueEntry& b) { return a.key() == b.key(); });
    expect_textbook_order(
        keys, k, seed, [](std::span<OrderedKey> e, std::size_t r, std::uint64_t& g) { select_smallest(e, r, g); },
        same_key);
    // Same keys and seed as the call before, so the variant working in runs must leave the same
    // order and make the same draws.
    expect_textbook_order(
        keys, k, seed,
        [](std::span<OrderedKey> e, std::size_t r, std::uint64_t& g) { select_smallest_in_runs(e, r, g); }, same_key);
  }
}

TEST(Select, PairSelectionIsTheOnePassOverTwoEntries) {
  std::mt19937_64 gen(11);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint32_t a = static_cast<std::uint32_t>(gen() % 4);
    // `b` is at least `a + 1`, so the two keys differ even when both distances are drawn equal,
    // and the strict comparison at the end holds.
    const std::uint32_t b = a + 1 + static_cast<std::uint32_t>(gen() % 4);
    std::array<QueueEntry, 2> pair{QueueEntry{a, Key{static_cast<double>(gen() % 2), 0, a}},
                                   QueueEntry{b, Key{static_cast<double>(gen() % 2), 0, b}}};
    // Without this swap the smaller node id would always stand first, and a tie in distance would
    // never need an exchange.
    if (gen() % 2 == 1) std::swap(pair[0], pair[1]);
    std::vector<QueueEntry> general(pair.begin(), pair.end());
    std::uint64_t rng_pair = gen();
    std::uint64_t rng_general = rng_pair;
    select_smallest_pair(pair, rng_pair);
    select_smallest(general, 1, rng_general);
    EXPECT_EQ(rng_pair, rng_general);
    EXPECT_EQ(pair[0].node, general[0].node);
    EXPECT_EQ(pair[1].node, general[1].node);
    EXPECT_TRUE(pair[0].key() < pair[1].key());
  }
}

TEST(BlockQueue, FreshQueueAndContractViolations) {
  BlockQueue q(3, kBound);
  std::uint64_t rng = 1;
  EXPECT_EQ(q.len(), 0u);
  Key bound{};
  // An empty queue gives no nodes and its own bound, and draws nothing.
  EXPECT_TRUE(pull(q, rng, &bound).empty());
  EXPECT_EQ(bound, kBound);
  EXPECT_EQ(rng, 1u);

  // Exceeds the bound by the node id alone: distance and hops are equal, so the check has to
  // compare whole keys.
  EXPECT_THROW(q.insert(1, Key{1000.0, 0, 1}, rng), InternalError);
  EXPECT_THROW({ BlockQueue bad(0, kBound); }, InternalError);
}

TEST(BlockQueue, InsertOfQueuedNodeOnlyLowersItsKey) {
  struct Case {
    std::string name;
    Key again;
    Blocks after;
  };
  const std::vector<Case> cases = {
      {"equal key", key(5.0, 1), {{1, 2}}},
      {"larger dist", key(6.0, 1), {{1, 2}}},
      {"same dist, more hops", Key{5.0, 1, 1}, {{1, 2}}},
      {"smaller key moves to the end of its block", key(4.0, 1), {{2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockQueue q(4, kBound);
    std::uint64_t rng = 9;
    q.insert(1, key(5.0, 1), rng);
    q.insert(2, key(7.0, 2), rng);
    q.insert(1, c.again, rng);
    // Counts nodes, not inserts: three inserts of two nodes leave two.
    EXPECT_EQ(q.len(), 2u);
    EXPECT_EQ(blocks_of(q.layout().insert_blocks), c.after);
  }
}

// Lowering keys inside one block fills it with dead slots until it is
// compacted in place: the present entries keep their order, and later
// operations still find them where they moved.
TEST(BlockQueue, ManyDecreasesInOneBlockKeepOrderAndLocations) {
  // Eight nodes exactly fill a block of eight. Lowering a key must not count as a ninth entry, or
  // the block would split and the layout would no longer be one block.
  BlockQueue q(8, kBound);
  std::uint64_t rng = 3;
  for (std::uint32_t v = 0; v < 8; ++v) q.insert(v, key(100.0 + v, v), rng);
  Nodes order = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int round = 0; round < 40; ++round) {
    // Steps of 3 modulo 8 visit 0, 3, 6, 1, 4, 7, 2, 5, so every eight rounds lower each node
    // once, and 40 rounds do so five times.
    const std::uint32_t v = static_cast<std::uint32_t>((round * 3) % 8);
    // The new key is below everything queued: keys start at 100 and up, then fall from 99 to 60.
    // Every insert is thus a real decrease and moves its node to the end.
    q.insert(v, key(99.0 - round, v), rng);
    order.erase(std::find(order.begin(), order.end(), v));
    order.push_back(v);
    ASSERT_EQ(blocks_of(q.layout().insert_blocks), Blocks{order});
  }
  q.insert(order.front(), key(0.5, order.front()), rng);
  // 0.25 is below the 0.5 just inserted, as a batch must be. The node leaves its old block for a
  // new one in front, so the count stays at eight.
  q.batch_prepend(std::vector<QueueEntry>{{order[1], key(0.25, order[1])}}, rng);
  EXPECT_EQ(q.len(), 8u);
  Vec<std::uint32_t> nodes;
  Key bound{};
  bound = q.pull(nodes, rng);
  EXPECT_EQ(sorted(Nodes(nodes.begin(), nodes.end())), sorted(order));
  EXPECT_EQ(bound, kBound);
  EXPECT_EQ(q.len(), 0u);
}

// With M = 2^20 a packed location leaves 11 bits for the block id: more
// than 2^11 single-entry prepend blocks move the queue to unpacked
// locations, after which the nodes queued before are still found.
TEST(BlockQueue, MoreBlocksThanPackedLocationsHold) {
  BlockQueue q(std::uint64_t{1} << 20, kBound);
  std::uint64_t rng = 5;
  constexpr std::uint32_t kBlocks = 2100;
  for (std::uint32_t v = 0; v < kBlocks; ++v) {
    // Each distance is one below the last, from 900 down to -1199, so every batch is below
    // everything queued and becomes a block of its own.
    q.batch_prepend(std::vector<QueueEntry>{{v, key(900.0 - v, v)}}, rng);
  }
  EXPECT_EQ(q.layout().prepend_blocks.size(), kBlocks);
  // Lowers node 7 from 893 to 1.5. An insert puts the node among the insert blocks, even when it
  // was queued in a prepend block.
  q.insert(7, key(1.5, 7), rng);
  // Node 2000 is queued at -1100, so 950 changes nothing. This shows that its old location, and
  // the key there, are still found.
  q.insert(2000, key(950.0, 2000), rng);
  // The lowest distance so far is -1199, so -2000 is a valid batch key, and node 3 moves from its
  // old block to a new front one.
  q.batch_prepend(std::vector<QueueEntry>{{3, key(-2000.0, 3)}}, rng);
  q.insert(kBlocks, key(999.0, kBlocks), rng);
  EXPECT_EQ(q.len(), kBlocks + 1);
  const QueueLayout layout = q.layout();
  EXPECT_EQ(blocks_of(layout.prepend_blocks).front(), Nodes{3});
  EXPECT_EQ(blocks_of(layout.insert_blocks), (Blocks{{7, kBlocks}}));
  Nodes all(kBlocks + 1);
  for (std::uint32_t v = 0; v <= kBlocks; ++v) all[v] = v;
  EXPECT_EQ(sorted(pull(q, rng)), all);
  EXPECT_EQ(q.len(), 0u);
}

TEST(BlockQueue, BlockSizeOneSplitsOnSecondInsert) {
  BlockQueue q(1, kBound);
  std::uint64_t rng = 3;
  q.insert(1, key(5.0, 1), rng);
  q.insert(2, key(3.0, 2), rng);
  const QueueLayout l = q.layout();
  // The second insert makes two entries in a block of at most one, so it splits. The lower half is
  // bounded by its largest key, and the upper half keeps the bound of the whole.
  EXPECT_EQ(blocks_of(l.insert_blocks), (Blocks{{2}, {1}}));
  ASSERT_EQ(l.insert_bounds.size(), 2u);
  EXPECT_EQ(l.insert_bounds[0], key(3.0, 2));
  EXPECT_EQ(l.insert_bounds[1], kBound);
  Key bound{};
  EXPECT_EQ(pull(q, rng, &bound), Nodes{2});
  // The bound is the smallest key left, not the bound of the block that was pulled.
  EXPECT_EQ(bound, key(5.0, 1));
}

TEST(BlockQueue, KeysEqualToABoundGoToTheBlockOwningIt) {
  BlockQueue q(3, kBound);
  std::uint64_t rng = 11;
  // The fourth insert overflows a block of three, which splits into {1, 2} and {3, 4} with the
  // first bound at the key of 2.
  for (std::uint32_t v = 1; v <= 4; ++v) q.insert(v, key(v, v), rng);
  ASSERT_EQ(q.layout().insert_bounds.size(), 2u);
  EXPECT_EQ(q.layout().insert_bounds[0], key(2.0, 2));
  // Node 5 borrows the key of node 2 to hit the bound exactly. A block's bound is inclusive, so
  // the node joins the first block, not the second.
  q.insert(5, key(2.0, 2), rng);
  q.insert(6, kBound, rng);
  const QueueLayout l = q.layout();
  ASSERT_EQ(l.insert_blocks.size(), 2u);
  EXPECT_EQ(sorted(Nodes(l.insert_blocks[0].begin(), l.insert_blocks[0].end())), (Nodes{1, 2, 5}));
  EXPECT_EQ(sorted(Nodes(l.insert_blocks[1].begin(), l.insert_blocks[1].end())), (Nodes{3, 4, 6}));
}

TEST(BlockQueue, BatchPrependDeduplicatesKeepingFirstPositionAndSmallestKey) {
  BlockQueue q(4, kBound);
  std::uint64_t rng = 2;
  q.insert(3, key(50.0, 3), rng);
  const std::vector<QueueEntry> batch = {{7, key(5.0, 7)}, {8, key(6.0, 8)}, {7, key(4.0, 7)}, {7, key(4.5, 7)}};
  q.batch_prepend(batch, rng);
  // Four batch entries name only nodes 7 and 8, and with node 3 that makes three.
  EXPECT_EQ(q.len(), 3u);
  EXPECT_EQ(blocks_of(q.layout().prepend_blocks), (Blocks{{7, 8}}));
  // 4.2 would lower a kept 4.5 but not the kept 4.0.
  q.insert(7, key(4.2, 7), rng);
  // Had 4.2 counted as a decrease, node 7 would have left the prepend block for the insert side.
  EXPECT_EQ(blocks_of(q.layout().prepend_blocks), (Blocks{{7, 8}}));

  const QueueLayout before = q.layout();
  q.batch_prepend({}, rng);
  EXPECT_EQ(blocks_of(q.layout().prepend_blocks), blocks_of(before.prepend_blocks));
  EXPECT_EQ(blocks_of(q.layout().insert_blocks), blocks_of(before.insert_blocks));
  // Neither the inserts, the short batch nor the empty one needs a selection, so the state is as
  // it began.
  EXPECT_EQ(rng, 2u);

  // A queued node may come back only with a strictly smaller key.
  const std::vector<QueueEntry> lower = {{3, key(1.0, 3)}};
  q.batch_prepend(lower, rng);
  EXPECT_EQ(q.len(), 3u);
  EXPECT_EQ(blocks_of(q.layout().prepend_blocks), (Blocks{{3}, {7, 8}}));
  // The node is gone from its old block, but the insert side keeps that block, empty, to receive
  // later inserts.
  EXPECT_EQ(blocks_of(q.layout().insert_blocks), (Blocks{{}}));
}

TEST(BlockQueue, BatchPrependRejectsNonSmallerKeyOfQueuedNode) {
  for (const Key again : {key(5.0, 1), key(6.0, 1), Key{5.0, 1, 1}}) {
    BlockQueue q(4, kBound);
    std::uint64_t rng = 0;
    q.insert(1, key(5.0, 1), rng);
    // The offending entry comes second, so the check must reach past a valid first entry.
    const std::vector<QueueEntry> batch = {{2, key(0.5, 2)}, {1, again}};
    // Caught by hand because the message is checked as well as the type.
    try {
      q.batch_prepend(batch, rng);
      ADD_FAILURE() << "no failure";
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(), "BatchPrepend: duplicate key with non-smaller value violates the precondition");
    }
  }
}

TEST(BlockQueue, BatchPrependCutsLongBatchesByRepeatedHalving) {
  struct Case {
    std::uint64_t m;
    std::uint32_t len;
    std::vector<std::size_t> sizes;
  };
  // A batch of up to M entries stays whole. A longer one is cut into its lower half, rounded down,
  // and the rest, until no part exceeds M / 2 rounded up. For M = 4 and 9 entries: 9 gives 4 and
  // 5, 4 gives 2 and 2, 5 gives 2 and 3, and 3 gives 1 and 2, hence {2, 2, 2, 1, 2}.
  const std::vector<Case> cases = {
      {4, 4, {4}},          {4, 5, {2, 1, 2}}, {4, 9, {2, 2, 2, 1, 2}},
      {5, 9, {2, 2, 2, 3}}, {1, 3, {1, 1, 1}}, {3, 7, {1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("M=" + std::to_string(c.m) + " len=" + std::to_string(c.len));
    BlockQueue q(c.m, kBound);
    std::uint64_t rng = 99;
    // A block queued earlier, above all distances of the batch (below 100), must stay behind all
    // the new ones.
    const std::vector<QueueEntry> earlier = {{500, key(500.0, 500)}};
    q.batch_prepend(earlier, rng);
    std::mt19937_64 gen(c.len);
    std::vector<QueueEntry> batch;
    // The node id equals the index in the batch, so `batch[v]` below finds the distance of a node.
    for (std::uint32_t i = 0; i < c.len; ++i) batch.push_back({i, key(static_cast<double>(gen() % 100), i)});
    q.batch_prepend(batch, rng);
    const Blocks blocks = blocks_of(q.layout().prepend_blocks);
    ASSERT_EQ(blocks.size(), c.sizes.size() + 1);
    EXPECT_EQ(blocks.back(), Nodes{500});
    double previous_max = -1.0;
    for (std::size_t b = 0; b < c.sizes.size(); ++b) {
      EXPECT_EQ(blocks[b].size(), c.sizes[b]);
      double lo = 1e9, hi = -1.0;
      for (std::uint32_t v : blocks[b]) {
        lo = std::min(lo, batch[v].dist);
        hi = std::max(hi, batch[v].dist);
      }
      // Not strict, because equal distances can fall on both sides of a cut, where the node id
      // separates them.
      EXPECT_GE(lo, previous_max);
      previous_max = hi;
    }
  }
}

TEST(BlockQueue, PullDrainsWhenEverythingFits) {
  BlockQueue q(4, kBound);
  std::uint64_t rng = 4;
  q.insert(10, key(9.0, 10), rng);
  q.insert(11, key(8.0, 11), rng);
  const std::vector<QueueEntry> batch = {{12, key(2.0, 12)}};
  q.batch_prepend(batch, rng);
  Key bound{};
  // Three nodes fit in a pull of four, so nothing is selected: prepend blocks come first, then
  // insert blocks, each in slot order. Node 10 precedes 11 although its key is larger.
  EXPECT_EQ(pull(q, rng, &bound), (Nodes{12, 10, 11}));
  EXPECT_EQ(bound, kBound);
  EXPECT_EQ(q.len(), 0u);
  EXPECT_EQ(rng, 4u);
  const QueueLayout l = q.layout();
  EXPECT_TRUE(l.prepend_blocks.empty());
  // Draining leaves one empty insert block that reaches up to the queue's bound, as the next
  // insert needs a block to go into.
  EXPECT_EQ(blocks_of(l.insert_blocks), (Blocks{{}}));
  ASSERT_EQ(l.insert_bounds.size(), 1u);
  EXPECT_EQ(l.insert_bounds[0], kBound);
  // The queue stays usable after draining.
  q.insert(10, key(1.0, 10), rng);
  EXPECT_EQ(pull(q, rng), Nodes{10});
}

TEST(BlockQueue, PullReturnsExactlyMSmallestAndTheSeparatingBound) {
  BlockQueue q(3, kBound);
  std::uint64_t rng = 8;
  const std::vector<double> dists = {7, 3, 9, 1, 8, 2, 6, 4, 5, 0};
  for (std::uint32_t v = 0; v < dists.size(); ++v) q.insert(v, key(dists[v], v), rng);
  Key bound{};
  // Distances 0, 1 and 2 belong to nodes 9, 3 and 5. The next smallest, 3.0 at node 1, becomes the
  // bound and is first in the following pull.
  EXPECT_EQ(sorted(pull(q, rng, &bound)), (Nodes{3, 5, 9}));
  EXPECT_EQ(bound, key(3.0, 1));
  EXPECT_EQ(q.len(), 7u);
  EXPECT_EQ(sorted(pull(q, rng, &bound)), (Nodes{1, 7, 8}));
  EXPECT_EQ(bound, key(6.0, 6));
}

// Runs a fixed random operation sequence on `q` and records every pull.
std::vector<Nodes> scripted_run(BlockQueue& q, std::uint64_t seed, std::uint64_t* final_rng) {
  std::uint64_t rng = seed;
  // The operations come from a fixed generator, so `seed` changes only the queue's own draws.
  std::mt19937_64 gen(42);
  std::vector<Nodes> pulls;
  double floor = 500.0;
  for (int step = 0; step < 400; ++step) {
    const int op = static_cast<int>(gen() % 4);
    if (op <= 1) {
      const auto v = static_cast<std::uint32_t>(gen() % 64);
      q.insert(v, key(floor + static_cast<double>(gen() % 200), v), rng);
    } else if (op == 2) {
      // Queued keys are at or above the old floor, and the batch reaches at most 4.5 above the new
      // one, which is 10 lower. The batch is therefore below everything queued.
      floor -= 10.0;
      std::vector<QueueEntry> batch;
      const int len = static_cast<int>(gen() % 12) + 1;
      for (int i = 0; i < len; ++i) {
        // Fresh node ids: no batch node is queued yet.
        const auto v = static_cast<std::uint32_t>(1000 + step * 16 + i);
        batch.push_back({v, key(floor + static_cast<double>(gen() % 10) / 2.0, v)});
      }
      q.batch_prepend(batch, rng);
    } else {
      pulls.push_back(pull(q, rng));
    }
  }
  *final_rng = rng;
  return pulls;
}

TEST(BlockQueue, SameSeedSameOperationsSameResults) {
  std::uint64_t rng_a = 0, rng_b = 0;
  BlockQueue qa(4, kBound), qb(4, kBound);
  const auto a = scripted_run(qa, 17, &rng_a);
  const auto b = scripted_run(qb, 17, &rng_b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(rng_a, rng_b);
  // Shows that the run did draw; otherwise the equal states above would prove nothing.
  EXPECT_NE(rng_a, 17u);
}

// A reset queue behaves exactly as a fresh one, whatever it held and its
// block size before: the same pulls, the same draws, the same blocks.
TEST(BlockQueue, ResetQueueBehavesAsFresh) {
  BlockQueue fresh(4, kBound);
  std::uint64_t rng_fresh = 0;
  const auto expected = scripted_run(fresh, 17, &rng_fresh);
  const QueueLayout expected_layout = fresh.layout();
  for (const std::uint64_t previous_m : {1u, 4u, 9u}) {
    SCOPED_TRACE("previous M=" + std::to_string(previous_m));
    // The bound differs too, so the reset has to replace it along with the block size and the
    // contents.
    BlockQueue q(previous_m, key(900.0, 0));
    std::uint64_t rng = 5;
    scripted_run(q, 5, &rng);
    // The reset must have something to discard, or the comparison would say little.
    ASSERT_GT(q.len(), 0u);
    q.reset(4, kBound);
    EXPECT_EQ(q.len(), 0u);
    std::uint64_t rng_reset = 0;
    EXPECT_EQ(scripted_run(q, 17, &rng_reset), expected);
    EXPECT_EQ(rng_reset, rng_fresh);
    const QueueLayout layout = q.layout();
    EXPECT_EQ(blocks_of(layout.prepend_blocks), blocks_of(expected_layout.prepend_blocks));
    EXPECT_EQ(blocks_of(layout.insert_blocks), blocks_of(expected_layout.insert_blocks));
    EXPECT_TRUE(std::equal(layout.insert_bounds.begin(), layout.insert_bounds.end(),
                           expected_layout.insert_bounds.begin(), expected_layout.insert_bounds.end()));
  }
}

// Compares node order, block limits and bounds. The four-iterator `std::equal` also fails on
// different lengths.
void expect_same_layout(const BlockQueue& a, const BlockQueue& b) {
  const QueueLayout la = a.layout();
  const QueueLayout lb = b.layout();
  EXPECT_EQ(blocks_of(la.prepend_blocks), blocks_of(lb.prepend_blocks));
  EXPECT_EQ(blocks_of(la.insert_blocks), blocks_of(lb.insert_blocks));
  EXPECT_TRUE(
      std::equal(la.insert_bounds.begin(), la.insert_bounds.end(), lb.insert_bounds.begin(), lb.insert_bounds.end()));
}

// A queue told the node count finds its nodes by id once it grows (here
// past a dozen nodes) and gives them up again when emptied or reset; none
// of it shows: the same pulls, bounds, draws and blocks as without.
TEST(BlockQueue, NodeIndexedLocationsChangeNoResult) {
  constexpr std::uint32_t kNodes = 300;
  for (std::uint64_t m : {1u, 2u, 3u, 8u, 40u}) {
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE("M=" + std::to_string(m) + " seed=" + std::to_string(seed));
      BlockQueue plain(m, kBound);
      BlockQueue indexed(m, kBound, kNodes);
      std::uint64_t rng_plain = seed, rng_indexed = seed;
      std::mt19937_64 gen(seed);
      double top = 900.0;
      for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(gen() % 20);
        if (op < 10) {
          const auto v = static_cast<std::uint32_t>(gen() % kNodes);
          // Distances stay below 950 even at the highest `top`, so every key is within the queue's
          // bound.
          const Key k{top + static_cast<double>(gen() % 400) / 8.0, static_cast<std::int32_t>(gen() % 3), v};
          plain.insert(v, k, rng_plain);
          indexed.insert(v, k, rng_indexed);
        } else if (op < 13) {
          // Keys below everything queued (`top` falls by more than any
          // key spread), some nodes queued already, some repeated.
          top -= 60.0;
          std::vector<QueueEntry> batch;
          // Up to 3M + 3 entries, so batches both fit in one block and need cutting into several.
          const int len = 1 + static_cast<int>(gen() % (3 * m + 3));
          for (int i = 0; i < len; ++i) {
            const auto v = static_cast<std::uint32_t>(gen() % kNodes);
            batch.push_back({v, Key{top - static_cast<double>(gen() % 40) / 8.0, 0, v}});
          }
          plain.batch_prepend(batch, rng_plain);
          indexed.batch_prepend(batch, rng_indexed);
        } else if (op < 19) {
          Key bound_plain{}, bound_indexed{};
          // Compared unsorted: even the order within a pull must agree. The two calls share no
          // queue or random state, so it does not matter which argument is evaluated first.
          ASSERT_EQ(pull(plain, rng_plain, &bound_plain), pull(indexed, rng_indexed, &bound_indexed));
          ASSERT_EQ(bound_plain, bound_indexed);
        } else {
          plain.reset(m, kBound);
          // The node count is given again, so that the queue may index by node after the reset as
          // well.
          indexed.reset(m, kBound, kNodes);
          top = 900.0;
        }
        ASSERT_EQ(plain.len(), indexed.len());
        ASSERT_EQ(rng_plain, rng_indexed);
      }
      expect_same_layout(plain, indexed);
    }
  }
}

// The node-indexed locations hold a block id beside the slot in 24 bits: a
// queue of huge blocks that makes more blocks than that leaves them for the
// table, and for unpacked locations past 32 bits, with the same results.
TEST(BlockQueue, NodeIndexedLocationsGiveWayToManyBlocks) {
  constexpr std::uint32_t kNodes = 6000;
  constexpr std::uint32_t kInserted = 3000;
  constexpr std::uint32_t kBlocks = 2100;
  BlockQueue plain(std::uint64_t{1} << 20, kBound);
  BlockQueue indexed(std::uint64_t{1} << 20, kBound, kNodes);
  std::uint64_t rng_plain = 3, rng_indexed = 3;
  for (std::uint32_t v = 0; v < kInserted; ++v) {
    // 7919 has no common factor with 3000, so the products modulo 3000 are all different: the
    // distances are a scrambled run from 500 up to just under 875, with no ties.
    const Key k = key(500.0 + static_cast<double>((v * 7919) % kInserted) / 8.0, v);
    plain.insert(v, k, rng_plain);
    indexed.insert(v, k, rng_indexed);
  }
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    const std::uint32_t v = kInserted + b;
    // Each distance is one below the last, starting under all the inserted ones, so every batch
    // adds one block. The ids from 3000 on are new but still below `kNodes`.
    const std::vector<QueueEntry> batch{{v, key(400.0 - b, v)}};
    plain.batch_prepend(batch, rng_plain);
    indexed.batch_prepend(batch, rng_indexed);
  }
  // Every third node was placed before the locations changed form and is now lowered from 500 or
  // more to 450, so its old location must still be found.
  for (std::uint32_t v = 0; v < kInserted; v += 3) {
    plain.insert(v, key(450.0, v), rng_plain);
    indexed.insert(v, key(450.0, v), rng_indexed);
  }
  expect_same_layout(plain, indexed);
  EXPECT_EQ(indexed.len(), kInserted + kBlocks);
  Key bound_plain{}, bound_indexed{};
  // A block size of 2^20 exceeds the 5100 nodes queued, so one pull takes them all, in the same
  // order from both queues.
  EXPECT_EQ(pull(plain, rng_plain, &bound_plain), pull(indexed, rng_indexed, &bound_indexed));
  EXPECT_EQ(bound_plain, bound_indexed);
  EXPECT_EQ(rng_plain, rng_indexed);
  EXPECT_EQ(indexed.len(), 0u);
}

// Against a sorted model: every pull returns the smallest keys and a bound
// equal to the smallest key left (or B).
TEST(BlockQueue, RandomOperationsMatchASortedModel) {
  for (std::uint64_t m : {1u, 2u, 3u, 5u, 8u}) {
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE("M=" + std::to_string(m) + " seed=" + std::to_string(seed));
      BlockQueue q(m, kBound);
      std::uint64_t rng = seed * 1000 + m;
      std::mt19937_64 gen(seed);
      // Holds the smallest key given to each queued node, which is what the queue should hold too.
      std::map<std::uint32_t, Key> model;
      auto model_min = [&]() {
        // Null when the model is empty; the batch branch then starts from 100 instead.
        const Key* best = nullptr;
        for (const auto& [v, k] : model) {
          if (best == nullptr || k < *best) best = &k;
        }
        return best;
      };
      for (int step = 0; step < 1500; ++step) {
        const int op = static_cast<int>(gen() % 10);
        if (op < 5) {
          const auto v = static_cast<std::uint32_t>(gen() % 200);
          const Key k{static_cast<double>(gen() % 400) / 4.0, static_cast<std::int32_t>(gen() % 3), v};
          q.insert(v, k, rng);
          auto it = model.find(v);
          if (it == model.end()) {
            model.emplace(v, k);
          } else if (k < it->second) {
            it->second = k;
          }
        } else if (op < 7) {
          // Batch below everything queued; some nodes repeat, some are queued.
          const Key* lowest = model_min();
          const double top = lowest != nullptr ? lowest->dist : 100.0;
          std::vector<QueueEntry> batch;
          const int len = 1 + static_cast<int>(gen() % (3 * m + 3));
          for (int i = 0; i < len; ++i) {
            const auto v = static_cast<std::uint32_t>(gen() % 200);
            // At least 1 below the lowest queued distance, so every key is strictly smaller than
            // any queued one, including that of a node queued already.
            const Key k{top - 1.0 - static_cast<double>(gen() % 40) / 8.0, static_cast<std::int32_t>(gen() % 3), v};
            batch.push_back({v, k});
          }
          q.batch_prepend(batch, rng);
          // Applied entry by entry, so a node repeated within the batch ends with its smallest
          // key.
          for (const QueueEntry& e : batch) {
            auto it = model.find(e.node);
            if (it == model.end()) {
              model.emplace(e.node, e.key());
            } else if (e.key() < it->second) {
              it->second = e.key();
            }
          }
        } else {
          Key bound{};
          const Nodes got = pull(q, rng, &bound);
          std::vector<std::pair<Key, std::uint32_t>> all;
          for (const auto& [v, k] : model) all.push_back({k, v});
          std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
          // A pull takes M nodes or, if fewer are queued, all of them. Keys contain the node id,
          // so no two are equal and the expected set is unique.
          const std::size_t take = std::min<std::size_t>(m, all.size());
          Nodes expected;
          for (std::size_t i = 0; i < take; ++i) expected.push_back(all[i].second);
          ASSERT_EQ(sorted(got), sorted(expected));
          for (std::uint32_t v : got) model.erase(v);
          // When nodes remain, the bound must be exactly the first key not taken; a looser value
          // between the two groups would fail.
          ASSERT_EQ(bound, take < all.size() ? all[take].first : kBound);
        }
        ASSERT_EQ(q.len(), model.size());
      }
    }
  }
}

}  // namespace
}  // namespace qv
