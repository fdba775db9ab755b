#pragma once
// The configuration of one engine run: what bmssp and each research variant
// choose in the shared recursion.

#include <cstdint>
#include <optional>

namespace qv {

// The engine's parameters k (leaf size, pivot passes) and t (level width).
struct VariantParams {
  std::uint64_t k;
  std::uint64_t t;
};

// The queue type of the recursion's calls above the leaves.
enum class VariantQueue : std::uint8_t { Block, Simple };

// The tree size that makes a frontier node a pivot: k, or the number of
// pivot passes that ran (fewer than k when the passes stopped early).
enum class PivotThreshold : std::uint8_t { K, PassesRun };

// With hybrid_level -1 and hybrid_size 0 the Dijkstra fallback never
// triggers.
struct EngineConfig {
  std::optional<VariantParams> params;  // forced (k, t); absent: derived from the engine graph
  std::uint64_t hybrid_size = 0;        // calls with at most this many sources fall back to Dijkstra
  std::int32_t hybrid_level = -1;       // calls at or below this level fall back to Dijkstra
  bool transform = true;                // run on the constant-degree form of the input graph
  bool lazy_pivots = false;             // pivot passes may stop once the frontier stops shrinking
  PivotThreshold pivot_threshold = PivotThreshold::PassesRun;
  bool settle_log = false;  // record every completed node and its dhat, in completion order
};

}  // namespace qv
