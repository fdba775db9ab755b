/*
 * Builds, rewinds and strips down the state of one engine run. Both constructors end in the same
 * fresh state and differ in where the edges live: in borrowed CSR arrays or in the records
 * themselves. A restart needs the node bits that release_scratch frees, so releasing comes last.
 */
#include "engine/state.hpp"

#include <algorithm>
#include <utility>

#include "common/internal_error.hpp"

namespace qv {

namespace {

// Returns the count so that the check runs inside an initializer list, before the CSR constructor
// allocates its records; 2147483646 nodes pass, 2147483647 throw.
std::uint64_t checked_node_count(std::uint64_t num_nodes) {
  check_internal(num_nodes <= MAX_ENGINE_NODES, "graph too large for i32 vertex ids");
  return num_nodes;
}

}  // namespace

EngineState::EngineState(const EngineGraph& graph_, const EngineConfig& config_, VariantParams params,
                         std::uint32_t source, std::uint64_t seed)
    : config(config_),
      records(checked_node_count(graph_.num_nodes),
              NodeRecord{{std::numeric_limits<double>::infinity(), HOPS_UNREACHED, -1}, 0.0, NO_NODE, NO_NODE}),
      complete_nodes(graph_.num_nodes),
      pivot_marks(PIVOT_MARK_BITS * graph_.num_nodes),
      graph(graph_),
      implicit_edges(false),
      k(params.k),
      t(params.t),
      rng_state(seed) {
  // One entry a node suffices, since mark_complete logs a node only on its first insertion.
  if (config.settle_log) settle_log.reserve(graph.num_nodes);
  if (source < graph.num_nodes) records[source] = VertexRecord{0.0, 0, -1};
}

// Moving the nodes out leaves graph_.num_nodes intact for the later initializers; the CSR pointers
// stay null, as implicit_edges keeps for_each_edge off them.
EngineState::EngineState(ConstantDegreeGraph& graph_, const EngineConfig& config_, VariantParams params,
                         std::uint32_t source, std::uint64_t seed)
    : config(config_),
      records(std::move(graph_.nodes)),
      complete_nodes(checked_node_count(graph_.num_nodes)),
      pivot_marks(PIVOT_MARK_BITS * graph_.num_nodes),
      graph{nullptr, nullptr, nullptr, graph_.num_nodes},
      implicit_edges(true),
      k(params.k),
      t(params.t),
      rng_state(seed) {
  if (config.settle_log) settle_log.reserve(graph.num_nodes);
  if (source < graph.num_nodes) records[source] = VertexRecord{0.0, 0, -1};
}

void EngineState::restart(std::uint32_t source, std::uint64_t seed) {
  // Assigns the path part alone, so edges held in the records survive.
  for (NodeRecord& r : records) r = VertexRecord{std::numeric_limits<double>::infinity(), HOPS_UNREACHED, -1};
  complete_nodes.clear();
  pivot_marks.clear();
  settled_in_leaf.clear();
  settle_log.clear();
  epoch = 0;
  leaf_heap.clear();
  rng_state = seed;
  if (source < graph.num_nodes) records[source] = VertexRecord{0.0, 0, -1};
}

void EngineState::release_scratch() {
  complete_nodes.release();
  pivot_marks.release();
  settled_in_leaf.release();
  // Replaced rather than cleared, because clearing keeps the storage for the next leaf call.
  leaf_heap = LeafHeap{};
  level_scratch.clear();
  level_scratch.shrink_to_fit();
}

}  // namespace qv
