#pragma once
// Single-source BMSSP: the engine with the block queue on the
// constant-degree transform, parameters derived from the node count.

#include <cstdint>
#include <variant>

#include "common/valid_graph.hpp"
#include "engine/run.hpp"

namespace qv {

// The engine configuration of BMSSP, recording the settlement log only if
// `settle_log`.
EngineConfig bmssp_config(bool settle_log);

// Shortest paths from `source` with BMSSP, pivots drawn from `seed`; the
// settlement log only if `settle_log`. Checks as run_engine.
std::variant<EngineResult, BmsspError> run_bmssp(const ValidGraph& graph, std::uint64_t source, std::uint64_t seed,
                                                 bool settle_log = false);

// As above on `graph` viewing the arrays of `storage`, which the run takes
// (freed once transformed).
std::variant<EngineResult, BmsspError> run_bmssp(const ValidGraph& graph, CsrGraph&& storage, std::uint64_t source,
                                                 std::uint64_t seed, bool settle_log = false);

}  // namespace qv
