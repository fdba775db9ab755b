#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "queue/key_sort.hpp"

namespace qv {
namespace {

// sort_keys against std::sort over key sets that fill the buckets in every
// way: keys close together and far apart, one high word for all (every key
// in one bucket), crowded buckets beside sparse ones, dist across zero, the
// infinities and NaN, and repeated keys; the scratch is reused throughout.
TEST(SortKeys, MatchesStdSort) {
  struct Case {
    const char* name;
    std::size_t count;
    std::function<double(std::mt19937_64&)> dist;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"empty", 0, [](std::mt19937_64&) { return 1.0; }},
      {"single", 1, [](std::mt19937_64&) { return 1.0; }},
      {"close", 200, [](std::mt19937_64& g) { return 1000.0 + static_cast<double>(g() % 5000) / 100.0; }},
      {"one dist", 300, [](std::mt19937_64&) { return 7.5; }},
      {"few dists", 300, [](std::mt19937_64& g) { return static_cast<double>(g() % 3); }},
      {"crowded and sparse", 400,
       [](std::mt19937_64& g) { return g() % 2 == 0 ? 1.0 + static_cast<double>(g() % 1000) * 1e-12 : 1e6; }},
      {"wide", 500,
       [](std::mt19937_64& g) { return std::ldexp(static_cast<double>(g() % 1000), int(g() % 200) - 100); }},
      {"signs and specials", 300,
       [inf](std::mt19937_64& g) {
         const double specials[] = {-0.0, 0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), -1.5, 3.25};
         return specials[g() % 7];
       }},
  };
  Vec<OrderedKey> scratch;
  for (const Case& c : cases) {
    for (std::uint64_t seed = 0; seed < 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed=" + std::to_string(seed));
      std::mt19937_64 gen(seed);
      std::vector<OrderedKey> keys;
      for (std::size_t i = 0; i < c.count; ++i) {
        const Key key{c.dist(gen), static_cast<std::int32_t>(gen() % 4) - 1, static_cast<std::uint32_t>(gen() % 50)};
        keys.push_back(OrderedKey::of(key));
      }
      std::vector<OrderedKey> expected = keys;
      std::sort(expected.begin(), expected.end());
      sort_keys(keys, scratch);
      ASSERT_EQ(keys.size(), expected.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(keys[i].high, expected[i].high) << i;
        ASSERT_EQ(keys[i].low, expected[i].low) << i;
      }
    }
  }
}

}  // namespace
}  // namespace qv
