#pragma once
// The entry of the engine: checks, engine graph, parameters, one top-level
// recursion call and the mapping of node results back to vertices.

#include <cstdint>
#include <variant>

#include "common/alloc.hpp"
#include "common/buffer.hpp"
#include "common/valid_graph.hpp"
#include "engine/config.hpp"
#include "engine/state.hpp"

namespace qv {

// Distances (+inf if unreachable) and predecessors (-1 for the source and
// unreachable vertices) per input vertex, and, if the run records it, the
// settlement log over the engine graph's nodes in completion order.
struct EngineResult {
  Buffer<double> dist;
  Buffer<std::int32_t> pred;
  Vec<SettleEntry> settle_log;
};

enum class BmsspError { SourceOutOfRange, InvalidWeight };

// Shortest paths from `source` with the recursion over `queue`, pivots drawn
// from `seed`. Checks source < n, then that every weight is finite and not
// negative (-0.0 passes), then the CSR structure (a violation is an
// InternalError naming the check). Thread-safe: all state is local to the
// call.
std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, std::uint64_t source,
                                                  std::uint64_t seed, const EngineConfig& config);

// As above on `graph` viewing the arrays of `storage`, which the run takes:
// with the transform, they are freed as soon as the constant-degree form is
// built.
std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, CsrGraph&& storage,
                                                  std::uint64_t source, std::uint64_t seed, const EngineConfig& config);

}  // namespace qv
