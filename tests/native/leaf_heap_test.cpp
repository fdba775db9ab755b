#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "queue/leaf_heap.hpp"

namespace qv {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return a < b; }
};
using Model = std::multiset<Key, KeyLess>;

// Pops one key from both and expects the model's smallest.
void pop_both(LeafHeap& heap, Model& model) {
  ASSERT_FALSE(heap.empty());
  const Key popped = heap.pop();
  ASSERT_EQ(popped, *model.begin());
  model.erase(model.begin());
}

// Random pushes and pops against a sorted model. A push lands below the
// smallest queued key (where the slot takes it, and a lower push moves the
// slot's key into the heap), equal to it, or above it; keys tie in dist and
// hops, dist includes -0.0 and +inf. The queue is emptied with clear() or by
// popping, and reused.
TEST(LeafHeap, PopsTheSortedKeysUnderMixedPushesAndPops) {
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed=" + std::to_string(seed));
    std::mt19937_64 gen(seed);
    LeafHeap heap;
    Model model;
    auto random_key = [&] {
      const std::uint64_t pick = gen() % 10;
      const double dist = pick == 0 ? -0.0 : pick == 1 ? kInfinity : static_cast<double>(gen() % 12) / 4.0;
      return Key{dist, static_cast<std::int32_t>(gen() % 3) - 1, static_cast<std::uint32_t>(gen() % 6)};
    };
    for (int step = 0; step < 3000 && !testing::Test::HasFatalFailure(); ++step) {
      const std::uint64_t op = gen() % 100;
      if (op < 25 && !model.empty()) {
        Key below = *model.begin();
        if (below.node > 0) {
          --below.node;  // just below the smallest, or equal to it when it is node 0
        }
        heap.push(below);
        model.insert(below);
      } else if (op < 30 && !model.empty()) {
        heap.push(*model.begin());
        model.insert(*model.begin());
      } else if (op < 62) {
        const Key key = random_key();
        heap.push(key);
        model.insert(key);
      } else if (op < 98) {
        if (!model.empty()) pop_both(heap, model);
      } else if (op < 99) {
        heap.clear();
        model.clear();
      } else {
        while (!model.empty() && !testing::Test::HasFatalFailure()) pop_both(heap, model);
      }
      ASSERT_EQ(heap.size(), model.size());
      ASSERT_EQ(heap.empty(), model.empty());
      // The heap's smallest is the next pop, or the one after a key in the slot.
      if (heap.next_in_heap().has_value()) {
        ASSERT_TRUE(*heap.next_in_heap() == *model.begin() || *heap.next_in_heap() == *std::next(model.begin()));
      }
    }
  }
}

// The walk around a block: each pop is followed by a push just above it,
// which the slot takes, leaving the heap's smallest key as it was.
TEST(LeafHeap, AWalkOfIncreasingKeysStaysInTheSlot) {
  LeafHeap heap;
  for (std::uint32_t x = 0; x < 50; ++x) heap.push(Key{10.0 + x, 0, x});
  heap.push(Key{1.0, 0, 100});
  for (std::int32_t hops = 0; hops < 20; ++hops) {
    EXPECT_EQ(*heap.next_in_heap(), (Key{10.0, 0, 0}));
    EXPECT_EQ(heap.pop(), (Key{1.0, hops, 100 + static_cast<std::uint32_t>(hops)}));
    heap.push(Key{1.0, hops + 1, 101 + static_cast<std::uint32_t>(hops)});
  }
  EXPECT_EQ(heap.size(), 51u);
  EXPECT_EQ(heap.pop(), (Key{1.0, 20, 120}));
  for (std::uint32_t x = 0; x < 50; ++x) EXPECT_EQ(heap.pop(), (Key{10.0 + x, 0, x}));
  EXPECT_TRUE(heap.empty());
}

}  // namespace
}  // namespace qv
