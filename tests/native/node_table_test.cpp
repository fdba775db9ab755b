/*
 * Random operations run side by side on a NodeTable and a std::map, whose answers must agree after
 * each step, and a few fixed cases cover the empty table, the reserved id and LocationMap's change
 * of layout. The map serves as the model: a change made to the table is made to it too, so the
 * final contents can be compared as a whole.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "common/internal_error.hpp"
#include "queue/location_map.hpp"
#include "queue/node_table.hpp"

namespace qv {
namespace {

std::map<std::uint32_t, std::uint32_t> contents(NodeTable<std::uint32_t>& table) {
  std::map<std::uint32_t, std::uint32_t> out;
  // The insertion fails if for_each visits a node twice, which a plain assignment would hide.
  table.for_each([&](std::uint32_t node, std::uint32_t value) { EXPECT_TRUE(out.emplace(node, value).second); });
  return out;
}

// Random adds, removals, lookups and clears against a std::map, over node
// ranges narrow enough that probe runs collide, grow and wrap around the
// table's end, and wide enough to spread.
TEST(NodeTable, AgreesWithAMapUnderRandomOperations) {
  for (const std::uint32_t range : {40u, 300u, 5000u, 0xFFFFFFFEu}) {
    // Seeding with the range makes a failing sequence repeat on the next run.
    std::mt19937_64 gen(range);
    NodeTable<std::uint32_t> table;
    std::map<std::uint32_t, std::uint32_t> model;
    for (int step = 0; step < 40000; ++step) {
      const std::uint32_t node = std::uniform_int_distribution<std::uint32_t>(0, range - 1)(gen);
      const std::uint32_t value = static_cast<std::uint32_t>(step);
      // Adds and removals get three chances in eight each and lookups one. The last eighth clears
      // only once in 500, about ten times in 40000 steps, so the table has time to fill up between
      // clears.
      switch (gen() % 8) {
        case 0:
        case 1:
        case 2: {
          const auto [slot, added] = table.try_emplace(node);
          ASSERT_EQ(added, model.count(node) == 0) << node;
          if (added) {
            // A new slot must read zero before it is written; an existing one is simply
            // overwritten through the same pointer.
            EXPECT_EQ(*slot, 0u);
          }
          *slot = value;
          model[node] = value;
          break;
        }
        case 3:
        case 4:
        case 5: {
          std::uint32_t taken = 0;
          const auto it = model.find(node);
          ASSERT_EQ(table.take(node, taken), it != model.end()) << node;
          if (it != model.end()) {
            EXPECT_EQ(taken, it->second);
            // The erase comes last because it invalidates the iterator that the comparison reads.
            model.erase(it);
          }
          break;
        }
        case 6: {
          const std::uint32_t* found = table.find(node);
          const auto it = model.find(node);
          ASSERT_EQ(found != nullptr, it != model.end()) << node;
          if (found != nullptr) {
            EXPECT_EQ(*found, it->second);
          }
          break;
        }
        default:
          if (gen() % 500 == 0) {
            table.clear();
            model.clear();
          }
      }
      ASSERT_EQ(table.size(), model.size());
    }
    EXPECT_EQ(contents(table), model);
  }
}

TEST(NodeTable, AnEmptyTableFindsAndTakesNothing) {
  NodeTable<std::uint32_t> table;
  // The 7 shows that a failed take leaves the caller's variable alone.
  std::uint32_t value = 7;
  EXPECT_EQ(table.find(3), nullptr);
  EXPECT_FALSE(table.take(3, value));
  EXPECT_EQ(value, 7u);
  table.prefetch(3);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
}

TEST(NodeTable, RejectsTheEmptyMarkerAsANode) {
  NodeTable<std::uint32_t> table;
  try {
    table.try_emplace(NodeTable<std::uint32_t>::EMPTY);
    ADD_FAILURE() << "no failure";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "NodeTable: node id out of range");
  }
}

// Locations survive the move to unpacked ones when the block ids outgrow
// the bits beside the slot index.
TEST(LocationMap, KeepsLocationsAcrossTheMoveToWideOnes) {
  LocationMap map;
  map.reset(std::uint64_t{1} << 20);  // 21 slot bits leave 11 for block ids
  for (std::uint32_t node = 0; node < 3000; ++node) {
    // Block ids 0 to 2047 just fill the 11 bits, and the slots, at most 2999 * 7 = 20993, fit in
    // 21.
    map.try_emplace(node).first.set(Location{node % 2048, node * 7 % 2000000});
  }
  const std::uint32_t removed = 5;
  map.fit_blocks(2048);
  // Removed before the move to wide locations, so the move must not bring this node back.
  ASSERT_TRUE(map.take(removed).has_value());
  map.fit_blocks(4096);
  map.try_emplace(9000).first.set(Location{4000, 3});
  // 3000 nodes, less the one taken, plus node 9000.
  EXPECT_EQ(map.size(), 3000u);
  for (std::uint32_t node = 0; node < 3000; ++node) {
    if (node == removed) {
      EXPECT_FALSE(map.find(node).has_value());
      continue;
    }
    const Location location = map.at(node).get();
    EXPECT_EQ(location.block, node % 2048) << node;
    EXPECT_EQ(location.slot, node * 7 % 2000000) << node;
  }
  EXPECT_EQ(map.at(9000).get().block, 4000u);
}

}  // namespace
}  // namespace qv
