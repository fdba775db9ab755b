#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/internal_error.hpp"
#include "queue/batch_list.hpp"
#include "queue/block_queue.hpp"
#include "queue/unit_queue.hpp"

namespace qv {
namespace {

const Key kBound{5000.0, 0, 0};

// UnitQueue (its cells in chunks of `chunk_cells`) and BlockQueue(1, B)
// under the same operations, each with its own copy of the random state;
// every step must leave both alike.
struct Pair {
  UnitQueue unit;
  BlockQueue blocks{1, kBound};
  std::uint64_t unit_rng;
  std::uint64_t blocks_rng;

  explicit Pair(std::uint64_t seed, std::size_t chunk_cells = BoundCells::CHUNK_CELLS)
      : unit(1, kBound, chunk_cells), unit_rng(seed), blocks_rng(seed) {}

  void insert(std::uint32_t node, const Key& key) {
    unit.insert(node, key, unit_rng);
    blocks.insert(node, key, blocks_rng);
    expect_alike();
  }
  void insert_all(const std::vector<QueueEntry>& entries) {
    unit.insert_all(entries, unit_rng);
    for (const QueueEntry& entry : entries) blocks.insert(entry.node, entry.key(), blocks_rng);
    expect_alike();
  }
  void batch_prepend(const std::vector<QueueEntry>& batch) {
    unit.batch_prepend(batch, unit_rng);
    blocks.batch_prepend(batch, blocks_rng);
    expect_alike();
  }
  // A one-entry batch and a pull, at once in the unit queue.
  void prepend_and_pull(const QueueEntry& entry) {
    Vec<std::uint32_t> unit_nodes, block_nodes;
    const Key unit_left = unit.prepend_and_pull(entry, unit_nodes, unit_rng);
    blocks.batch_prepend(std::vector<QueueEntry>{entry}, blocks_rng);
    const Key blocks_left = blocks.pull(block_nodes, blocks_rng);
    ASSERT_EQ(std::vector<std::uint32_t>(unit_nodes.begin(), unit_nodes.end()),
              std::vector<std::uint32_t>(block_nodes.begin(), block_nodes.end()));
    ASSERT_EQ(unit_left, blocks_left);
    expect_alike();
  }
  void pull() {
    Vec<std::uint32_t> unit_nodes, block_nodes;
    const Key unit_left = unit.pull(unit_nodes, unit_rng);
    const Key blocks_left = blocks.pull(block_nodes, blocks_rng);
    ASSERT_EQ(std::vector<std::uint32_t>(unit_nodes.begin(), unit_nodes.end()),
              std::vector<std::uint32_t>(block_nodes.begin(), block_nodes.end()));
    ASSERT_EQ(unit_left, blocks_left);
    expect_alike();
  }
  void reset(const Key& bound) {
    unit.reset(1, bound);
    blocks.reset(1, bound);
    expect_alike();
  }
  void expect_alike() const {
    ASSERT_EQ(unit.len(), blocks.len());
    ASSERT_EQ(unit_rng, blocks_rng);
  }
};

// Random operations: inserts of new nodes, lower and not lower keys of
// queued ones (prepended ones too); batches with repeated nodes and queued
// nodes, one-entry ones sometimes with the next pull at once; pulls, runs
// of pulls until empty, resets. Keys tie in dist and hops. A batch goes
// below `lowest`, the smallest dist ever queued, so its precondition holds.
// A growing run inserts more than it pulls and neither drains nor resets
// until its end, so its insert sequence holds thousands of cells.
void run_random_operations(std::uint64_t seed, std::size_t chunk_cells, bool growing) {
  std::mt19937_64 gen(seed);
  Pair q(seed * 0x9E3779B97F4A7C15ULL, chunk_cells);
  const std::uint32_t nodes = 4 + static_cast<std::uint32_t>(gen() % (growing ? 6000 : 60));
  const int steps = growing ? 12000 : 1500;
  const std::uint64_t inserts = growing ? 70 : 50;
  const std::uint64_t pulls = growing ? 100 : 95;
  double lowest = 1000.0;
  auto key_at = [&](double base, std::uint32_t node) {
    return Key{base + static_cast<double>(gen() % 16) * 0.5, static_cast<std::int32_t>(gen() % 3), node};
  };
  const auto drain = [&] {
    while (q.unit.len() > 0 && !testing::Test::HasFatalFailure()) q.pull();
    q.pull();
  };
  for (int step = 0; step < steps && !testing::Test::HasFatalFailure(); ++step) {
    const std::uint64_t op = gen() % 100;
    if (op < inserts) {
      const auto node = static_cast<std::uint32_t>(gen() % nodes);
      const Key key = key_at(lowest - 2.0 + static_cast<double>(gen() % 6) * 2.0, node);
      q.insert(node, key);
      lowest = std::min(lowest, key.dist);
    } else if (op < inserts + 18) {
      std::vector<QueueEntry> batch;
      const double top = lowest;
      for (std::uint64_t i = 1 + gen() % (gen() % 4 == 0 ? 20 : 3); i > 0; --i) {
        const auto node = static_cast<std::uint32_t>(gen() % nodes);
        batch.push_back({node, key_at(top - 8.0, node)});
        lowest = std::min(lowest, batch.back().dist);
      }
      if (batch.size() == 1 && gen() % 2 == 0) {
        q.prepend_and_pull(batch[0]);
      } else {
        q.batch_prepend(batch);
      }
    } else if (op < pulls) {
      q.pull();
    } else if (op < 98) {
      drain();
    } else {
      q.reset(gen() % 2 == 0 ? kBound : infinite_key());
    }
  }
  if (growing) drain();
}

// Small chunks put many cells at a chunk's edge (full chunks split, first
// and last cells of a chunk, emptied chunks); the growing runs spread over
// many chunks of every size.
TEST(UnitQueue, MatchesTheBlockQueueOfBlockSizeOne) {
  for (const std::size_t chunk_cells : {std::size_t{2}, std::size_t{3}, std::size_t{5}, BoundCells::CHUNK_CELLS}) {
    for (std::uint64_t seed = 0; seed < 40 && !testing::Test::HasFatalFailure(); ++seed) {
      SCOPED_TRACE("chunk_cells=" + std::to_string(chunk_cells) + " seed=" + std::to_string(seed));
      run_random_operations(seed, chunk_cells, seed % 8 == 0);
    }
  }
}

// insert_all is inserting one entry after another, whether it takes the
// entries at once (an empty queue; nodes repeated with their keys) or not
// (a queue not empty; a node repeated with another key). Every pull after
// it, then every operation, must agree with BlockQueue(1, B).
TEST(UnitQueue, InsertAllIsInsertingOneByOne) {
  for (const std::size_t chunk_cells : {std::size_t{2}, std::size_t{3}, std::size_t{5}, BoundCells::CHUNK_CELLS}) {
    for (std::uint64_t seed = 0; seed < 40 && !testing::Test::HasFatalFailure(); ++seed) {
      SCOPED_TRACE("chunk_cells=" + std::to_string(chunk_cells) + " seed=" + std::to_string(seed));
      std::mt19937_64 gen(seed);
      Pair q(seed, chunk_cells);
      const bool not_empty = seed % 4 == 1;
      const bool two_keys = seed % 4 == 2;
      if (not_empty) q.insert(1, Key{3.0, 0, 1});
      const auto nodes = 1 + static_cast<std::uint32_t>(gen() % 400);
      const auto key_of = [](std::uint32_t node) {
        return Key{static_cast<double>(node * 7919U % 61U) * 0.5, static_cast<std::int32_t>(node % 3), node};
      };
      std::vector<QueueEntry> entries;
      for (std::uint64_t i = gen() % (2 * nodes); i > 0; --i) {
        const auto node = static_cast<std::uint32_t>(gen() % nodes);
        entries.push_back({node, key_of(node)});
      }
      if (two_keys && !entries.empty()) entries.push_back({entries[0].node, Key{0.25, 0, entries[0].node}});
      q.insert_all(entries);
      for (int pulls = 0; pulls < 3 && q.unit.len() > 0; ++pulls) q.pull();
      q.insert(nodes, Key{1.0, 0, nodes});
      q.batch_prepend({{nodes + 1, Key{-1.0, 0, nodes + 1}}});
      while (q.unit.len() > 0 && !testing::Test::HasFatalFailure()) q.pull();
    }
  }
}

// The contract failures of BlockQueue(1, B) are UnitQueue's too: a key above
// the bound, a queued node batched again without a strictly smaller key.
TEST(UnitQueue, RejectsWhatTheBlockQueueRejects) {
  struct Case {
    std::string name;
    std::function<void(Pair&)> setup;
    std::function<void(UnitQueue&, std::uint64_t&)> unit_op;
    std::function<void(BlockQueue&, std::uint64_t&)> blocks_op;
    const char* message;
  };
  const Key above{5000.0, 0, 1};
  const std::vector<QueueEntry> equal_again = {{2, Key{0.5, 0, 2}}, {1, Key{5.0, 0, 1}}};
  const std::vector<QueueEntry> more_hops = {{1, Key{5.0, 1, 1}}};
  const auto queue_1 = [](Pair& q) { q.insert(1, Key{5.0, 0, 1}); };
  const auto prepend_1 = [](Pair& q) { q.batch_prepend({{1, Key{5.0, 0, 1}}, {3, Key{6.0, 0, 3}}}); };
  const std::vector<Case> cases = {
      {"insert above the bound", [](Pair&) {}, [&](UnitQueue& u, std::uint64_t& r) { u.insert(1, above, r); },
       [&](BlockQueue& b, std::uint64_t& r) { b.insert(1, above, r); }, nullptr},
      {"insert_all above the bound", [](Pair&) {},
       [&](UnitQueue& u, std::uint64_t& r) {
         u.insert_all(std::vector<QueueEntry>{{2, Key{1.0, 0, 2}}, {1, above}}, r);
       },
       [&](BlockQueue& b, std::uint64_t& r) { b.insert(1, above, r); }, nullptr},
      {"inserted node batched with an equal key", queue_1,
       [&](UnitQueue& u, std::uint64_t& r) { u.batch_prepend(equal_again, r); },
       [&](BlockQueue& b, std::uint64_t& r) { b.batch_prepend(equal_again, r); }, kDuplicateMessage},
      {"prepended node batched with more hops", prepend_1,
       [&](UnitQueue& u, std::uint64_t& r) { u.batch_prepend(more_hops, r); },
       [&](BlockQueue& b, std::uint64_t& r) { b.batch_prepend(more_hops, r); }, kDuplicateMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair q(3);
    c.setup(q);
    EXPECT_THROW(c.blocks_op(q.blocks, q.blocks_rng), InternalError);
    try {
      c.unit_op(q.unit, q.unit_rng);
      ADD_FAILURE() << "no failure";
    } catch (const InternalError& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
  EXPECT_THROW(UnitQueue(2, kBound), InternalError);
}

}  // namespace
}  // namespace qv
