#pragma once
// The entry of the engine for one run: its checks, one worker's run and the
// results per input vertex.

#include <cstdint>
#include <optional>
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

// The checks of run_engine in their order: source < n, then every weight
// finite and not negative (-0.0 passes), then the CSR structure (a violation
// is an InternalError naming the check).
std::optional<BmsspError> check_engine_input(const ValidGraph& graph, std::uint64_t source);

// Shortest paths from `source` with the recursion over `queue`, pivots drawn
// from `seed`, after check_engine_input. Thread-safe: all state is local to
// the call.
std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, std::uint64_t source,
                                                  std::uint64_t seed, const EngineConfig& config);

// As above on `graph` viewing the arrays of `storage`, which the run takes:
// with the transform, they are freed as soon as the constant-degree form is
// built.
std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, CsrGraph&& storage,
                                                  std::uint64_t source, std::uint64_t seed, const EngineConfig& config);

}  // namespace qv
