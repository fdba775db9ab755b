/*
 * Both overloads forward to run_engine with the block queue and the same configuration; they
 * differ only in whether the caller also hands over the storage behind the graph.
 */
#include "engine/bmssp.hpp"

#include <utility>

namespace qv {

// Pivots need trees of k nodes even when the pivot passes stop early.
EngineConfig bmssp_config(bool settle_log) {
  // Fields left at their defaults keep k and t derived, the transform on and the Dijkstra fallback
  // off.
  EngineConfig config;
  config.pivot_threshold = PivotThreshold::K;
  config.settle_log = settle_log;
  return config;
}

std::variant<EngineResult, BmsspError> run_bmssp(const ValidGraph& graph, std::uint64_t source, std::uint64_t seed,
                                                 bool settle_log) {
  return run_engine(VariantQueue::Block, graph, source, seed, bmssp_config(settle_log));
}

std::variant<EngineResult, BmsspError> run_bmssp(const ValidGraph& graph, CsrGraph&& storage, std::uint64_t source,
                                                 std::uint64_t seed, bool settle_log) {
  return run_engine(VariantQueue::Block, graph, std::move(storage), source, seed, bmssp_config(settle_log));
}

}  // namespace qv
