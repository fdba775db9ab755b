#pragma once
// The configuration that selects one research variant of the engine.

#include <cstdint>
#include <optional>

namespace qv {

// The engine's parameters k (leaf size, pivot passes) and t (level width).
struct VariantParams {
  std::uint64_t k;
  std::uint64_t t;
};

// What a variant changes in the engine; the queue type is chosen by the
// engine instance, not here. With hybrid_level -1 and hybrid_size 0 the
// Dijkstra fallback never triggers.
struct VariantConfig {
  std::optional<VariantParams> params;  // forced (k, t); absent: derived from the engine graph
  std::uint64_t hybrid_size = 0;        // calls with at most this many sources fall back to Dijkstra
  std::int32_t hybrid_level = -1;       // calls at or below this level fall back to Dijkstra
  bool transform = true;                // run on the constant-degree form of the input graph
  bool lazy_pivots = false;             // pivot passes may stop once the frontier stops shrinking
};

}  // namespace qv
