/*
 * Turns a variant name into an engine choice, then into the configuration of one run.
 * parse_variant copies a table row or, after the hybrid prefix, takes row 1 and replaces its level
 * and size; configure_variant then settles k and t for a given graph. The table is constant, so no
 * call affects another. Unreadable numbers after the prefix fall back to fixed values instead of
 * rejecting the name.
 */
#include "variants/registry.hpp"

#include <algorithm>
#include <limits>

#include "engine/params.hpp"
#include "common/quoted_literal.hpp"

namespace qv {

namespace {

struct RegistryRow {
  std::string_view name;
  VariantChoice choice;
};

// Takes the level before the size, the reverse of the order EngineConfig is filled in, and leaves
// the parameters empty for configure_variant.
constexpr EngineConfig config(std::int32_t hybrid_level, std::uint64_t hybrid_size, bool transform, bool lazy_pivots) {
  return EngineConfig{std::nullopt, hybrid_size, hybrid_level, transform, lazy_pivots};
}

// Rows follow VARIANT_NAMES index by index, and parse_variant reads row 1 by position as the base
// of hybrid choices, so the order matters.
constexpr std::array<RegistryRow, 6> REGISTRY = {{
    {VARIANT_NAMES[0], {VariantQueue::Block, config(-1, 0, true, false), VariantDefaults::Tuned}},
    {VARIANT_NAMES[1], {VariantQueue::Block, config(1, 1024, true, false), VariantDefaults::Engine}},
    {VARIANT_NAMES[2], {VariantQueue::Simple, config(-1, 0, true, false), VariantDefaults::Engine}},
    {VARIANT_NAMES[3], {VariantQueue::Block, config(-1, 0, true, true), VariantDefaults::Engine}},
    {VARIANT_NAMES[4], {VariantQueue::Block, config(-1, 0, false, false), VariantDefaults::Engine}},
    {VARIANT_NAMES[5], {VariantQueue::Simple, config(1, 1024, false, false), VariantDefaults::Fast}},
}};

constexpr std::string_view HYBRID_PREFIX = "hybrid:";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits to a value no larger than `max`; nullopt on overflow.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t max) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Testing before multiplying keeps the next step from wrapping. With max 2147483647 and value
    // 214748364, digit 7 gives the limit 214748364 and passes, while 8 gives 214748363 and is
    // refused. max must be at least 9, or max - digit could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An optional '+' or '-', then digits, within the signed 32-bit range.
std::optional<std::int32_t> parse_level(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // The negative side reaches one further: -2147483648 parses, +2147483648 does not. That
  // magnitude does not fit a signed 32-bit value, so the negation below runs in 64 bits.
  const auto magnitude = parse_digits(text, negative ? max + 1 : max);
  if (!magnitude) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

// An optional '+', then digits, within the unsigned 64-bit range.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  return parse_digits(text, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

std::optional<VariantChoice> parse_variant(std::string_view name) {
  if (name.starts_with(HYBRID_PREFIX)) {
    std::string_view rest = name.substr(HYBRID_PREFIX.size());
    const std::size_t first_end = rest.find(':');
    const std::string_view level_text = rest.substr(0, first_end);
    std::optional<std::string_view> size_text;
    if (first_end != std::string_view::npos) {
      const std::string_view tail = rest.substr(first_end + 1);
      // A further colon ends the size: "hybrid:3:64:x" gives level 3 and size 64.
      size_text = tail.substr(0, tail.find(':'));
    }
    VariantChoice choice = REGISTRY[1].choice;
    choice.config.hybrid_level = parse_level(level_text).value_or(1);
    // "hybrid:" thus gives level 1 and size 0, whereas plain "hybrid" has no colon, matches its
    // table row and keeps 1024.
    choice.config.hybrid_size = size_text ? parse_size(*size_text).value_or(0) : 0;
    return choice;
  }
  for (const RegistryRow& row : REGISTRY) {
    if (row.name == name) return row.choice;
  }
  return std::nullopt;
}

// Below the thresholds these are the engine's own formulas applied to x
// instead of the node count.
VariantParams variant_default_params(VariantDefaults defaults, std::uint64_t n, std::uint64_t m) {
  const bool tuned = defaults == VariantDefaults::Tuned;
  const std::uint64_t x = tuned ? std::max(n, 2 * m) : n;
  const BmsspParams p = bmssp_params(x);
  if (p.log_n < (tuned ? 14.0 : 13.0)) return VariantParams{p.k, p.t};
  return tuned ? VariantParams{8, 12} : VariantParams{1, 12};
}

EngineConfig configure_variant(const VariantChoice& choice, std::uint64_t n, std::uint64_t m, std::uint64_t k,
                               std::uint64_t t) {
  EngineConfig result = choice.config;
  // Forcing needs both values: k = 5 with t = 0 is ignored as a whole.
  if (k > 0 && t > 0) {
    result.params = VariantParams{k, t};
  } else if (choice.defaults != VariantDefaults::Engine) {
    result.params = variant_default_params(choice.defaults, n, m);
  }
  return result;
}

String unknown_variant_message(std::string_view name) {
  String message = "unknown bmssp variant ";
  message += quoted_literal(name);
  message += "; known: [";
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i) {
    if (i > 0) message += ", ";
    message += quoted_literal(VARIANT_NAMES[i]);
  }
  message += "]";
  return message;
}

}  // namespace qv
