#pragma once
// Pivot finding of the bounded recursion.

#include <cstdint>
#include <span>

#include "engine/key.hpp"
#include "common/alloc.hpp"
#include "engine/pivots_result.hpp"
#include "engine/state.hpp"

namespace qv::engine {

// Up to k relaxation passes from `frontier` below `bound`, stopping after a
// pass that reaches nothing new below the bound or, with lazy pivots, after
// a pass i (2 <= i < k) that did not shrink the frontier. Pivots are the
// frontier nodes rooting a tight-edge tree of at least passes_run (or k, as
// configured) reached nodes; all of the frontier once more than k * |frontier| nodes are reached
// (PivotsResult::covered says what W then holds).
PivotsResult find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier);

// As above, into `result`, whose previous contents are replaced and whose
// storage is reused.
void find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier, PivotsResult& result);

}  // namespace qv::engine
