#include "engine/bmssp.hpp"

namespace qv {

// Pivots need trees of k nodes even when the pivot passes stop early.
std::variant<EngineResult, BmsspError> run_bmssp(const ValidGraph& graph, std::uint64_t source, std::uint64_t seed,
                                                 bool settle_log) {
  EngineConfig config;
  config.pivot_threshold = PivotThreshold::K;
  config.settle_log = settle_log;
  return run_engine(VariantQueue::Block, graph, source, seed, config);
}

}  // namespace qv
