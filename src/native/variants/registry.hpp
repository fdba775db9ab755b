#pragma once
// The named research variants: name resolution, the default parameters of
// the variants that compute their own, and the forcing rule for k and t.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/alloc.hpp"
#include "engine/config.hpp"

namespace qv {

// The registry's names, in registry order.
inline constexpr std::array<std::string_view, 6> VARIANT_NAMES = {"tuned",   "hybrid",      "simpleq",
                                                                  "lazypiv", "notransform", "fast"};

// How a variant chooses (k, t) when the caller does not force them.
enum class VariantDefaults : std::uint8_t { Engine, Tuned, Fast };

// A resolved name: the engine instance, the configuration without forced
// parameters, and where its parameters come from.
struct VariantChoice {
  VariantQueue queue;
  EngineConfig config;
  VariantDefaults defaults;
};

// Resolves a registry name, or "hybrid:LEVEL[:SIZE[:...]]" (a level that is
// not a signed 32-bit decimal reads as 1, a size that is not an unsigned
// 64-bit decimal as 0). Exact bytes: no trimming, case-sensitive, no prefix
// stripping. nullopt for an unknown name.
std::optional<VariantChoice> parse_variant(std::string_view name);

// The (k, t) of "tuned" (from x = max(n, 2m)) or "fast" (from x = n) on a
// graph of n vertices and m edges. `defaults` is Tuned or Fast.
VariantParams variant_default_params(VariantDefaults defaults, std::uint64_t n, std::uint64_t m);

// The configuration a run uses: `choice.config` with params (k, t) when both
// are > 0, otherwise the variant's own defaults (absent for Engine).
EngineConfig configure_variant(const VariantChoice& choice, std::uint64_t n, std::uint64_t m, std::uint64_t k,
                               std::uint64_t t);

// The ValueError text for a name that parse_variant rejects.
String unknown_variant_message(std::string_view name);

}  // namespace qv
