/*
 * Starts a run with the source as the one node holding a finite key.
 */
#include "bmssp/state.hpp"

#include <limits>

namespace qv {

BmsspState::BmsspState(const ConstantDegreeGraph& graph_, std::uint64_t k_, std::uint64_t t_, std::uint64_t seed)
    : graph(graph_),
      dhat(graph_.num_nodes, std::numeric_limits<double>::infinity()),
      hops(graph_.num_nodes, HOPS_INF),
      pred(graph_.num_nodes, -1),
      complete(graph_.num_nodes, 0),
      k(k_),
      t(t_),
      rng_state(seed) {
  // mark_complete logs a node at most once, so the log never outgrows this reservation.
  settle_log.reserve(graph.num_nodes);
  if (graph.num_nodes > 0) {
    dhat[graph.source_node] = 0.0;
    hops[graph.source_node] = 0;
  }
}

}  // namespace qv
