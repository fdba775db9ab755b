#pragma once
// Single-source BMSSP: the engine with the block queue on the
// constant-degree transform, parameters derived from the node count.

#include <cstdint>
#include <variant>

#include "common/csr_graph.hpp"
#include "engine/run.hpp"

namespace qv {

// Shortest paths from `source` with BMSSP, pivots drawn from `seed`; the
// settlement log only if `settle_log`. Checks as run_engine.
std::variant<EngineResult, BmsspError> run_bmssp(const CsrGraph& graph, std::uint64_t source, std::uint64_t seed,
                                                 bool settle_log = false);

// As above on a graph that the run consumes (freed once transformed).
std::variant<EngineResult, BmsspError> run_bmssp(CsrGraph&& graph, std::uint64_t source, std::uint64_t seed,
                                                 bool settle_log = false);

}  // namespace qv
