/*
 * Pins the exact results of turning a variant name into an engine configuration, of choosing k, t
 * and the level count, and of quoting an unknown name in its error message. A name goes through
 * parse_variant, and configure_variant joins that choice with the graph size and the caller's k
 * and t; engine_params then derives what was not forced. Expected values are written out rather
 * than computed, so a changed threshold or fallback needs its rows changed too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/quoted_literal.hpp"
#include "variants/registry.hpp"
#include "engine/params.hpp"

namespace qv {
namespace {

using namespace std::string_view_literals;

// Upper end of the 64-bit values, used as a parsed size, as x and as forced k and t, to show that
// none of them wraps there.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t kLevelMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLevelMin = std::numeric_limits<std::int32_t>::min();

// A field after the colon that does not parse as a whole falls back alone, the level to 1 and the
// size to 0, while the other field is kept. So "hybrid:5 :7" gives 1 and 7, and 2147483648 gives
// level 1 rather than a clamped maximum. A single plus and leading zeros are accepted, and fields
// after the second are ignored. The bare name differs from "hybrid:": its size is 1024, not 0.
TEST(ParseVariant, KnownNamesAndHybridForms) {
  struct Row {
    std::string_view name;
    VariantQueue queue;
    std::int32_t level;
    std::uint64_t size;
    bool transform;
    bool lazy;
    VariantDefaults defaults;
  };
  constexpr auto B = VariantQueue::Block;
  constexpr auto S = VariantQueue::Simple;
  constexpr auto E = VariantDefaults::Engine;
  const std::vector<Row> rows = {
      {"tuned", B, -1, 0, true, false, VariantDefaults::Tuned},
      {"hybrid", B, 1, 1024, true, false, E},
      {"simpleq", S, -1, 0, true, false, E},
      {"lazypiv", B, -1, 0, true, true, E},
      {"notransform", B, -1, 0, false, false, E},
      {"fast", S, 1, 1024, false, false, VariantDefaults::Fast},
      {"hybrid:", B, 1, 0, true, false, E},
      {"hybrid:abc:xyz", B, 1, 0, true, false, E},
      {"hybrid:-1:0", B, -1, 0, true, false, E},
      {"hybrid:2", B, 2, 0, true, false, E},
      {"hybrid:3:+50:9", B, 3, 50, true, false, E},
      {"hybrid:1:1024", B, 1, 1024, true, false, E},
      {"hybrid:+7:-5", B, 7, 0, true, false, E},
      {"hybrid:007:010", B, 7, 10, true, false, E},
      {"hybrid::5", B, 1, 5, true, false, E},
      {"hybrid:5 :7", B, 1, 7, true, false, E},
      {"hybrid:++1:++1", B, 1, 0, true, false, E},
      {"hybrid:+:+", B, 1, 0, true, false, E},
      {"hybrid:-", B, 1, 0, true, false, E},
      {"hybrid:2147483647:18446744073709551615", B, kLevelMax, kMax, true, false, E},
      {"hybrid:2147483648:18446744073709551616", B, 1, 0, true, false, E},
      {"hybrid:-2147483648", B, kLevelMin, 0, true, false, E},
      {"hybrid:-2147483649", B, 1, 0, true, false, E},
      {"hybrid:99999999999999999999999", B, 1, 0, true, false, E},
      {"hybrid:0:0:x:y", B, 0, 0, true, false, E},
      {"hybrid:4:\xff", B, 4, 0, true, false, E},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    const std::optional<VariantChoice> choice = parse_variant(r.name);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->queue, r.queue);
    EXPECT_EQ(choice->config.hybrid_level, r.level);
    EXPECT_EQ(choice->config.hybrid_size, r.size);
    EXPECT_EQ(choice->config.transform, r.transform);
    EXPECT_EQ(choice->config.lazy_pivots, r.lazy);
    EXPECT_EQ(choice->defaults, r.defaults);
    // k and t depend on the graph and the caller's values, which come in with configure_variant,
    // so params must still be empty after parsing.
    EXPECT_FALSE(choice->config.params.has_value());
  }
}

// Matching is exact: case, spaces and prefixes count, and hybrid takes fields only after a colon
// that follows it directly. The sv suffix keeps the NUL in "fast\0", a view of five characters;
// made from a char pointer it would end before the NUL and be the known name fast.
TEST(ParseVariant, UnknownNames) {
  for (const std::string_view name :
       {"Tuned"sv, "tunEd"sv, "FAST"sv, " tuned"sv, "tuned "sv, "bmssp-tuned"sv, "bmssp-hybrid:1"sv, ""sv, "hybrid1"sv,
        "Hybrid:1"sv, "hybrid :1"sv, "hybri"sv, "fast\0"sv, "simple"sv, "lazy"sv, "no-transform"sv}) {
    EXPECT_FALSE(parse_variant(name).has_value()) << '"' << std::string(name) << '"';
  }
}

// With m = 0, x is the vertex count for both defaults. Rows sit on both sides of a step, such as 7
// and 8. Up to 8191 the two columns agree; fast is {1, 12} from 8192 and tuned is {8, 12} from
// 16384.
TEST(VariantDefaults, TableByX) {
  struct Row {
    std::uint64_t x;
    VariantParams tuned, fast;
  };
  // The rows up to 8191 fit the floors of log2(x)^(1/3) and log2(x)^(2/3), with 1 as the minimum.
  // At 256 the second power is 8^(2/3), exactly 4 on paper, yet t is 3, as happens when a double
  // 2/3, slightly too small, is the exponent. A switch to exact arithmetic would break this row.
  const std::vector<Row> rows = {
      {0, {1, 1}, {1, 1}},      {1, {1, 1}, {1, 1}},     {2, {1, 1}, {1, 1}},      {7, {1, 1}, {1, 1}},
      {8, {1, 2}, {1, 2}},      {36, {1, 2}, {1, 2}},    {37, {1, 3}, {1, 3}},     {255, {1, 3}, {1, 3}},
      {256, {2, 3}, {2, 3}},    {257, {2, 4}, {2, 4}},   {2320, {2, 4}, {2, 4}},   {2321, {2, 5}, {2, 5}},
      {8191, {2, 5}, {2, 5}},   {8192, {2, 5}, {1, 12}}, {16383, {2, 5}, {1, 12}}, {16384, {8, 12}, {1, 12}},
      {kMax, {8, 12}, {1, 12}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    const VariantParams tuned = variant_default_params(VariantDefaults::Tuned, r.x, 0);
    const VariantParams fast = variant_default_params(VariantDefaults::Fast, r.x, 0);
    EXPECT_EQ(tuned.k, r.tuned.k);
    EXPECT_EQ(tuned.t, r.tuned.t);
    EXPECT_EQ(fast.k, r.fast.k);
    EXPECT_EQ(fast.t, r.fast.t);
  }
}

// The tuned rows fit x = max(n, 2m). For n = 1 and m = 128 that is 256 and gives {2, 3}, where the
// sum n + 2m = 257 would give {2, 4}. For n = 3 and m = 4 it is 8, giving {1, 2}; counting edges
// once would give {1, 1}.
TEST(VariantDefaults, TunedCountsTwiceTheEdgesAndFastOnlyVertices) {
  struct Row {
    VariantDefaults which;
    std::uint64_t n, m;
    std::uint64_t k, t;
  };
  const std::vector<Row> rows = {
      {VariantDefaults::Tuned, 10, 0, 1, 2},       {VariantDefaults::Tuned, 10, 20000, 8, 12},
      {VariantDefaults::Tuned, 3, 4, 1, 2},        {VariantDefaults::Tuned, 1, 128, 2, 3},
      {VariantDefaults::Fast, 10, 20000, 1, 2},    {VariantDefaults::Fast, 8192, 0, 1, 12},
      {VariantDefaults::Fast, 8191, 100000, 2, 5},
  };
  for (const Row& r : rows) {
    const VariantParams p = variant_default_params(r.which, r.n, r.m);
    EXPECT_EQ(p.k, r.k) << r.n << " " << r.m;
    EXPECT_EQ(p.t, r.t) << r.n << " " << r.m;
  }
}

// A zero k or t means not given, and one zero discards the other value too: tuned with k = 5 and t
// = 0 gets {1, 2} from its table, not {5, 2}.
TEST(ConfigureVariant, ForcingNeedsBothParameters) {
  struct Row {
    std::string_view name;
    std::uint64_t n, m, k, t;
    // Empty where the variant has engine defaults and nothing was forced, which leaves k and t to
    // engine_params.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> params;
  };
  const std::vector<Row> rows = {
      {"tuned", 10, 0, 0, 0, {{1, 2}}},           {"tuned", 10, 0, 5, 0, {{1, 2}}},
      {"tuned", 10, 0, 0, 3, {{1, 2}}},           {"tuned", 10, 0, 5, 3, {{5, 3}}},
      {"tuned", 10, 20000, 0, 0, {{8, 12}}},      {"fast", 8192, 0, 0, 0, {{1, 12}}},
      {"fast", 8191, 0, 0, 0, {{2, 5}}},          {"fast", 8191, 0, kMax, kMax, {{kMax, kMax}}},
      {"hybrid", 10, 0, 0, 0, std::nullopt},      {"hybrid", 10, 0, 7, 0, std::nullopt},
      {"simpleq", 10, 0, 2, 9, {{2, 9}}},         {"hybrid:3", 10, 0, 1, 1, {{1, 1}}},
      {"notransform", 10, 0, 0, 4, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " k=" + std::to_string(r.k) + " t=" + std::to_string(r.t));
    const EngineConfig c = configure_variant(*parse_variant(r.name), r.n, r.m, r.k, r.t);
    ASSERT_EQ(c.params.has_value(), r.params.has_value());
    if (r.params) {
      EXPECT_EQ(c.params->k, r.params->first);
      EXPECT_EQ(c.params->t, r.params->second);
    }
  }
}

// Levels fit log2(num_nodes) / t rounded up, at least 1, and use the forced t if there is one. For
// 1000 nodes log2 is about 9.97, so the derived t = 4 gives 3 levels, t = 3 gives 4 and t = 1
// gives 10. A forced k does not change them.
TEST(EngineParams, DerivedOrForced) {
  struct Row {
    std::uint64_t num_nodes;
    std::optional<VariantParams> forced;
    std::uint64_t k, t, levels;
  };
  const std::vector<Row> rows = {
      {1, std::nullopt, 1, 1, 1},
      {4, std::nullopt, 1, 1, 2},
      {1000, std::nullopt, 2, 4, 3},
      {1000000, std::nullopt, 2, 7, 3},
      {1000, VariantParams{5, 3}, 5, 3, 4},
      {1000, VariantParams{1, 1}, 1, 1, 10},
      {1000, VariantParams{3, 100}, 3, 100, 1},
      {1000, VariantParams{kMax, kMax}, kMax, kMax, 1},
      {1, VariantParams{9, 9}, 9, 9, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.num_nodes);
    EngineConfig config;
    config.params = r.forced;
    const EngineParams p = engine_params(r.num_nodes, config);
    EXPECT_EQ(p.k, r.k);
    EXPECT_EQ(p.t, r.t);
    EXPECT_EQ(p.levels, r.levels);
  }
}

// Escapes use lowercase hex without leading zeros. Malformed UTF-8 becomes a literal U+FFFD, one
// for each byte in these rows, so the two bytes of the truncated sequence give two.
TEST(QuotedLiteral, Table) {
  struct Row {
    std::string_view text;
    std::string_view quoted;
  };
  const std::vector<Row> rows = {
      {"", R"("")"},
      {"foo", R"("foo")"},
      {"a\"b\\c'd", R"("a\"b\\c'd")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"x\0y"sv, R"("x\0y")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {" a b ", R"(" a b ")"},
      {"\u00a0\u00ad", R"("\u{a0}\u{ad}")"},               // no-break space, soft hyphen
      {"e\u0301", R"("e\u{301}")"},                         // combining acute accent
      {"\u00e9\u65e5\u672c\U0001F600", "\"\u00e9\u65e5\u672c\U0001F600\""},  // printable non-ASCII
      {"\u200b\u200c\u200d\u2028\u3000\ufeff", R"("\u{200b}\u{200c}\u{200d}\u{2028}\u{3000}\u{feff}")"},
      {"\u0378\ue000\U000E0041\U0010FFFF", R"("\u{378}\u{e000}\u{e0041}\u{10ffff}")"},  // unassigned, private, tag
      {"\u0bbe\u09be\uff9e", R"("\u{bbe}\u{9be}\u{ff9e}")"},  // spacing marks that extend graphemes
      {"\u0903\u3099", "\"\u0903\\u{3099}\""},               // a spacing mark that does not; a voicing mark
      {"a\xffz", "\"a\ufffdz\""},                           // not UTF-8
      {"\xc0\xaf\xed\xa0\x80", "\"\ufffd\ufffd\ufffd\ufffd\ufffd\""},  // overlong form, surrogate
      {"\xe6\x97", "\"\ufffd\ufffd\""},                     // truncated sequence
  };
  for (const Row& r : rows) {
    EXPECT_EQ(std::string_view(quoted_literal(r.text)), r.quoted);
  }
}

// The name is quoted as in the table above, so a newline in it cannot split the message. The list
// of known names is part of the expected text, order included.
TEST(UnknownVariantMessage, Exact) {
  EXPECT_EQ(std::string_view(unknown_variant_message("foo")),
            R"(unknown bmssp variant "foo"; known: ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"])");
  EXPECT_EQ(
      std::string_view(unknown_variant_message("a\"\\\n\u0301")),
      R"(unknown bmssp variant "a\"\\\n\u{301}"; known: ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"])");
}

}  // namespace
}  // namespace qv
