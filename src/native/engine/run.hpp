#pragma once
// The entry of the variant engine: checks, engine graph, parameters, one
// top-level recursion call and the mapping of node results back to vertices.

#include <cstdint>
#include <variant>

#include "bmssp/bmssp.hpp"
#include "common/buffer.hpp"
#include "common/csr_graph.hpp"
#include "variants/engine/config.hpp"

namespace qv {

// The queue type of an engine instance.
enum class VariantQueue : std::uint8_t { Block, Simple };

// Distances (+inf if unreachable) and predecessors (-1 for the source and
// unreachable vertices) per input vertex.
struct VariantResult {
  Buffer<double> dist;
  Buffer<std::int32_t> pred;
};

// The parameters a run uses on an engine graph of `num_nodes` nodes: the
// forced (k, t) if given, else those derived from the node count; levels =
// ceil(log2 N / t), at least 1.
struct EngineParams {
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t levels;
};
EngineParams engine_params(std::uint64_t num_nodes, const VariantConfig& config);

// Shortest paths from `source` with the engine instance over `queue`. Checks
// source < n, then that every weight is finite and not negative (-0.0
// passes), then the CSR structure (a violation is an InternalError naming
// the check). Thread-safe: all state is local to the call.
std::variant<VariantResult, BmsspError> run_variant(VariantQueue queue, const CsrGraph& graph, std::uint64_t source,
                                                    std::uint64_t seed, const VariantConfig& config);

}  // namespace qv
