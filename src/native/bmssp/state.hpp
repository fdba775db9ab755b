#pragma once
// The mutable state of one BMSSP run over a ConstantDegreeGraph: tentative
// keys and predecessors per node, completion flags, the settlement log, the
// reusable scratch of the base case and the run's random state.

#include <cstdint>

#include "bmssp/key.hpp"
#include "bmssp/relax_rule.hpp"
#include "bmssp/transform.hpp"
#include "common/alloc.hpp"
#include "common/node_hash.hpp"

namespace qv {

// One settlement: a node of the transformed graph and its dhat when completed.
struct SettleEntry {
  std::uint32_t node;
  double dhat;
};

// An entry of the base case's min-heap, ordered by key then node.
struct HeapEntry {
  Key key;
  std::uint32_t node;
};

// Containers of the base case, kept in the state so that their storage is
// reused from one leaf call to the next.
struct BaseCaseScratch {
  Vec<HeapEntry> heap;
  NodeMap<Key> best;
  NodeSet found;
};

// The (dist, hops) that a relaxation offers to an edge's head.
struct Candidate {
  double dist;
  std::int64_t hops;
};

struct BmsspState {
  // Fresh state for a run on `graph` (borrowed for the state's lifetime):
  // every node unreached and incomplete except source_node at (0.0, 0 hops).
  BmsspState(const ConstantDegreeGraph& graph, std::uint64_t k, std::uint64_t t, std::uint64_t seed);

  const ConstantDegreeGraph& graph;
  Vec<double> dhat;
  Vec<std::int64_t> hops;
  Vec<std::int64_t> pred;
  Vec<std::uint8_t> complete;
  Vec<SettleEntry> settle_log;
  BaseCaseScratch base_case_scratch;
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t rng_state;

  // key(x) = (dhat[x], hops[x], x).
  Key key(std::uint32_t x) const { return Key{dhat[x], hops[x], x}; }

  // What the candidate (cand, u) does to v's record, by the shared rule.
  Relaxation relaxation_of(Candidate cand, std::uint32_t u, std::uint32_t v) const {
    return relaxation(cand.dist, cand.hops, u, dhat[v], hops[v], pred[v]);
  }

  // Relaxes the edge at CSR position `e` of u's row; returns whether its head
  // was updated or refreshed (a rewrite with identical values counts).
  bool relax(std::uint32_t u, std::uint64_t e) {
    const std::uint32_t v = graph.indices[e];
    const Candidate cand{graph.weights[e] + dhat[u], hops[u] + 1};
    const Relaxation r = relaxation_of(cand, u, v);
    if (r == Relaxation::Updated) write(v, cand, u);
    return r != Relaxation::Rejected;
  }

  // relax restricted to heads whose resulting key is below `bound`.
  bool relax_below(std::uint32_t u, std::uint64_t e, const Key& bound) {
    const std::uint32_t v = graph.indices[e];
    const Candidate cand{graph.weights[e] + dhat[u], hops[u] + 1};
    switch (relaxation_of(cand, u, v)) {
      case Relaxation::Updated:
        if (!(Key{cand.dist, cand.hops, v} < bound)) return false;
        write(v, cand, u);
        return true;
      case Relaxation::Refreshed:
        return key(v) < bound;
      case Relaxation::Rejected:
        break;
    }
    return false;
  }

  // Marks x complete and logs (x, dhat[x]); no effect if already complete.
  void mark_complete(std::uint32_t x) {
    if (complete[x]) return;
    complete[x] = 1;
    settle_log.push_back(SettleEntry{x, dhat[x]});
  }

 private:
  void write(std::uint32_t v, Candidate cand, std::uint32_t u) {
    dhat[v] = cand.dist;
    hops[v] = cand.hops;
    pred[v] = u;
  }
};

}  // namespace qv
