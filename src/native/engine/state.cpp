#include "engine/state.hpp"

#include "common/internal_error.hpp"

namespace qv {

namespace {

std::uint64_t checked_node_count(std::uint64_t num_nodes) {
  check_internal(num_nodes <= MAX_ENGINE_NODES, "graph too large for i32 vertex ids");
  return num_nodes;
}

}  // namespace

EngineState::EngineState(const EngineGraph& graph_, const EngineConfig& config_, VariantParams params,
                         std::uint32_t source, std::uint64_t seed)
    : config(config_),
      records(checked_node_count(graph_.num_nodes),
              VertexRecord{std::numeric_limits<double>::infinity(), HOPS_UNREACHED, -1}),
      complete(graph_.num_nodes, 0),
      settled_in_call(graph_.num_nodes, 0),
      pivot_marks(graph_.num_nodes, 0),
      stamp(graph_.num_nodes, 0),
      graph(graph_),
      k(params.k),
      t(params.t),
      rng_state(seed) {
  if (config.settle_log) settle_log.reserve(graph.num_nodes);
  if (source < graph.num_nodes) records[source] = VertexRecord{0.0, 0, -1};
}

}  // namespace qv
