#pragma once
// The engine bound to one graph: its engine graph built once, then runs from
// any number of sources, each reusing the storage of the one before.

#include <cstdint>
#include <optional>
#include <span>

#include "common/alloc.hpp"
#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "engine/config.hpp"
#include "engine/params.hpp"
#include "engine/state.hpp"
#include "engine/transform.hpp"

namespace qv {

class EngineWorker {
 public:
  // The engine on `graph` (its arrays borrowed; its weights finite and not
  // negative, its structure sound) with the recursion over `queue`. With the
  // transform, `*owned` (if given) is freed once the constant-degree form
  // is built, and `graph` is not read again.
  EngineWorker(VariantQueue queue, const ValidGraph& graph, CsrGraph* owned, const EngineConfig& config);
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  // Shortest paths from `source` < n with pivots drawn from `seed`.
  void run(std::uint64_t source, std::uint64_t seed);

  // The last run's distance (+inf if unreachable) and predecessor (-1 for
  // the source and unreachable vertices) of every input vertex.
  void write_paths(std::span<double> dist, std::span<std::int32_t> pred) const;

  // Frees all storage but what write_paths reads and the settlement log; no
  // further run.
  void release_scratch();

  // The last run's settlement log (empty unless the configuration records
  // it), moved out.
  Vec<SettleEntry> take_settle_log();

 private:
  // The state of the runs; InternalError before the first run.
  const EngineState& ran() const;
  EngineState& ran();

  std::uint32_t engine_node(std::uint64_t vertex) const {
    return transform_ ? transformed_.first_node[vertex] : static_cast<std::uint32_t>(vertex);
  }

  VariantQueue queue_;
  EngineConfig config_;
  bool transform_;
  std::uint64_t n_;
  EngineGraph csr_{};  // the input's arrays, read only without the transform
  ConstantDegreeGraph transformed_;  // its records move into the first run's state
  EngineParams params_{};
  std::optional<EngineState> state_;
  std::uint64_t source_ = 0;
};

}  // namespace qv
