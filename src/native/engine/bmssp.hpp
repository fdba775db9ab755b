#pragma once
// Single-source BMSSP: validation, the constant-degree transform, one
// top-level recursion call and the mapping of node results back to vertices.

#include <cstdint>
#include <variant>

#include "bmssp/state.hpp"
#include "common/alloc.hpp"
#include "common/buffer.hpp"
#include "common/csr_graph.hpp"

namespace qv {

// Distances (+inf if unreachable) and predecessors (-1 for the source and
// unreachable vertices) per input vertex, and the settlement log over the
// transformed graph's nodes in completion order.
struct BmsspResult {
  Buffer<double> dist;
  Buffer<std::int32_t> pred;
  Vec<SettleEntry> settle_log;
};

enum class BmsspError { SourceOutOfRange, InvalidWeight };

// Run parameters derived from the transformed node count N: L = log2 N
// (1.0 for N <= 2), k = floor(L^(1/3)), t = floor(L^(2/3)), levels =
// ceil(L / t), each saturated to a signed 64-bit value and raised to 1.
struct BmsspParams {
  double log_n;
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t levels;
};

// The parameters of a run on a transformed graph with `num_nodes` nodes.
BmsspParams bmssp_params(std::uint64_t num_nodes);

// Shortest paths from `source` with BMSSP, pivots drawn from `seed`. Checks
// source < n first, then that every weight is finite and not negative
// (-0.0 passes). Thread-safe: all state is local to the call.
std::variant<BmsspResult, BmsspError> run_bmssp(const CsrGraph& graph, std::uint64_t source, std::uint64_t seed);

}  // namespace qv
