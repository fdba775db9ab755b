#pragma once
// The per-run state of the engine: one record per node (its path, and its
// out-edges on the constant-degree form), completion and membership bits,
// the settlement log if the run records it, and the storage that calls
// reuse.

#include <cstdint>
#include <limits>
#include <span>

#include "engine/key.hpp"
#include "engine/relax_rule.hpp"
#include "common/alloc.hpp"
#include "engine/config.hpp"
#include "engine/level_scratch.hpp"
#include "engine/node_bits.hpp"
#include "engine/node_record.hpp"
#include "engine/transform.hpp"
#include "queue/leaf_heap.hpp"

namespace qv {

// Largest node count the engine accepts: ids and predecessors are signed
// 32-bit and HOPS_UNREACHED is reserved.
inline constexpr std::uint64_t MAX_ENGINE_NODES = 2147483646;

// Bits a node of EngineState::pivot_marks, the marks of FindPivots.
inline constexpr std::uint64_t PIVOT_MARK_BITS = 2;

// One settlement: a node of the engine graph and its dhat when completed.
struct SettleEntry {
  std::uint32_t node;
  double dhat;
};

// A CSR graph the engine runs on without the transform, borrowed read-only.
struct EngineGraph {
  const std::uint64_t* indptr;   // num_nodes + 1 offsets
  const std::uint32_t* indices;  // head node of each edge
  const double* weights;
  std::uint64_t num_nodes;
};

// The candidate path that an edge offers its head.
struct EngineCandidate {
  double dist;
  std::int32_t hops;
};

struct EngineState {
  // Fresh state for the CSR `graph` (borrowed for the state's lifetime):
  // every record at (+inf, HOPS_UNREACHED, -1) except `source` at
  // (0.0, 0, -1), every node set empty, epoch 0. Throws
  // InternalError("graph too large for i32 vertex ids") above
  // MAX_ENGINE_NODES nodes.
  EngineState(const EngineGraph& graph, const EngineConfig& config, VariantParams params, std::uint32_t source,
              std::uint64_t seed);

  // Fresh state as above on the constant-degree form, whose node records
  // (with their edges) it takes over, leaving graph.nodes empty.
  EngineState(ConstantDegreeGraph& graph, const EngineConfig& config, VariantParams params, std::uint32_t source,
              std::uint64_t seed);

  // Returns to the fresh state from `source` with `seed` on the same graph,
  // keeping all storage.
  void restart(std::uint32_t source, std::uint64_t seed);

  // Frees all storage but the records and the log; the state then serves
  // only for reading them.
  void release_scratch();

  EngineConfig config;
  Vec<NodeRecord> records;
  NodeBits complete_nodes;   // the nodes whose paths are final
  NodeBits pivot_marks;      // two bits a node, set only while a FindPivots call runs (see pivots.cpp)
  NodeBits settled_in_leaf;  // settled by the running leaf call, which empties it on return; made by ready_leaf_marks
  Vec<SettleEntry> settle_log;  // empty unless config.settle_log
  std::uint32_t epoch = 0;  // leaf calls made
  LeafHeap leaf_heap;  // the running leaf call's queue, its storage kept between calls
  LevelScratchStack level_scratch;  // element l: the scratch of the live call at level l
  EngineGraph graph;  // the CSR edges when not implicit_edges
  bool implicit_edges;  // the edges are the records' own
  std::uint64_t k;
  std::uint64_t t;
  std::uint64_t rng_state;

  // Makes settled_in_leaf, unless made: only leaf calls that mark their
  // settled nodes need it, and bmssp's base cases scan their short lists.
  void ready_leaf_marks() {
    if (!settled_in_leaf.allocated()) settled_in_leaf = NodeBits(graph.num_nodes);
  }

  // The scratch of level `level`, created on first use; stays in place.
  LevelScratch& scratch_at(std::uint64_t level) {
    while (level_scratch.size() <= level) level_scratch.emplace_back();
    return level_scratch[level];
  }

  // key(x) = (dhat, hops, x).
  Key key(std::uint32_t x) const {
    const VertexRecord& r = records[x];
    return Key{r.dhat, r.hops, x};
  }

  // Marks x complete, logging (x, dhat) if the run records the settlement
  // log; no effect if x is already complete.
  void mark_complete(std::uint32_t x) {
    if (complete_nodes.insert(x) && config.settle_log) settle_log.push_back(SettleEntry{x, records[x].dhat});
  }

  // Whether x is complete: its path is final.
  bool is_complete(std::uint32_t x) const { return complete_nodes.contains(x); }

  // Whether u has been reached; an unreached node relaxes nothing.
  bool reached(std::uint32_t u) const { return records[u].hops != HOPS_UNREACHED; }

  // Calls f(head, weight) for each out-edge of u in edge order; f may
  // rewrite the heads' paths.
  template <class F>
  void for_each_edge(std::uint32_t u, F&& f) const {
    if (implicit_edges) {
      const NodeRecord& r = records[u];
      const std::uint32_t head = r.copy_head;
      const double weight = r.copy_weight;
      if (r.cycle_next != NO_NODE) f(r.cycle_next, 0.0);
      if (head != NO_NODE) f(head, weight);
      return;
    }
    for (std::uint64_t e = graph.indptr[u]; e < graph.indptr[u + 1]; ++e) f(graph.indices[e], graph.weights[e]);
  }

  // The prefetch helpers below are always inlined: GCC finds a function
  // that only loads and prefetches pure, and drops a call to it, since its
  // result is unused, prefetches and all.

  // Starts loading what settling and relaxing u reads first (u's record, or
  // its CSR row); a hint only.
  [[gnu::always_inline]] void prefetch_node(std::uint32_t u) const {
    __builtin_prefetch(&records[u]);
    if (!implicit_edges) __builtin_prefetch(&graph.indptr[u]);
  }

  // Starts loading the records of u's heads, and the completion bit of its
  // copied edge's head, once u's own record is at hand; a hint only, and
  // nothing without implicit edges.
  [[gnu::always_inline]] void prefetch_heads(std::uint32_t u) const {
    if (!implicit_edges) return;
    const NodeRecord& r = records[u];
    if (r.cycle_next != NO_NODE) __builtin_prefetch(&records[r.cycle_next], 1);
    if (r.copy_head != NO_NODE) {
      __builtin_prefetch(&records[r.copy_head], 1);
      complete_nodes.prefetch(r.copy_head);
    }
  }

  // Starts loading, on the constant-degree form, the record AHEAD places
  // after u and the copy head of the record half as far, which an earlier
  // call loaded: a walk around a block settles its ports in id order, and
  // each copied edge's head is a miss that one step cannot hide. A hint
  // only, and nothing without implicit edges.
  [[gnu::always_inline]] void prefetch_block_ahead(std::uint32_t u) const {
    constexpr std::size_t AHEAD = 16;
    if (!implicit_edges || u + AHEAD >= records.size()) return;
    __builtin_prefetch(&records[u + AHEAD]);
    const std::uint32_t head = records[u + AHEAD / 2].copy_head;
    if (head != NO_NODE) __builtin_prefetch(&records[head], 1);
  }

  // Starts loading the record of the port AHEAD places after u, and the
  // record of the copy head of the port half as far, whose record an
  // earlier call loaded: base cases walk a block a port or two a call, each
  // starting where the last one stopped, so these are the heads that the
  // next calls relax first, and reading a copy head whose record is still
  // on its way would hold the walk up. A port without a copied edge loads
  // u's record instead, without a branch: half the ports of a block have
  // none. A hint only, and nothing without implicit edges.
  [[gnu::always_inline]] void prefetch_next_call(std::uint32_t u) const {
    constexpr std::size_t AHEAD = 6;
    if (!implicit_edges || u + AHEAD >= records.size()) return;
    __builtin_prefetch(&records[u + AHEAD]);
    const std::uint32_t head = records[u + AHEAD / 2].copy_head;
    __builtin_prefetch(&records[head != NO_NODE ? head : u], 1);
  }

  // The candidate that an edge of `weight` out of the reached node u offers.
  EngineCandidate candidate(std::uint32_t u, double weight) const {
    return EngineCandidate{weight + records[u].dhat, records[u].hops + 1};
  }

  // What the candidate (cand, u) does to v's record, by the shared rule.
  Relaxation relaxation_of(EngineCandidate cand, std::uint32_t u, std::uint32_t v) const {
    const VertexRecord& r = records[v];
    return relaxation(cand.dist, cand.hops, u, r.dhat, r.hops, r.pred);
  }

  // Relaxes the edge u -> v of `weight` out of the reached node u; returns
  // whether v was updated or refreshed (as by an identical candidate).
  bool relax(std::uint32_t u, std::uint32_t v, double weight) {
    const EngineCandidate cand = candidate(u, weight);
    const Relaxation r = relaxation_of(cand, u, v);
    if (r == Relaxation::Updated) records[v] = VertexRecord{cand.dist, cand.hops, static_cast<std::int32_t>(u)};
    return r != Relaxation::Rejected;
  }
};

// Calls f(u) for each node u of `nodes` in order, with the records 16 nodes
// ahead and their heads 8 nodes ahead being loaded meanwhile (a node's own
// work is too short to hide a miss from closer), and also_ahead(u') called
// for the node u' whose heads are being loaded, for more of the same.
template <class F, class AlsoAhead = void (*)(std::uint32_t)>
void for_each_prefetched(
    const EngineState& state, std::span<const std::uint32_t> nodes, F&& f,
    AlsoAhead&& also_ahead = [](std::uint32_t) {}) {
  constexpr std::size_t NODE_AHEAD = 16;
  constexpr std::size_t HEADS_AHEAD = 8;
  const std::size_t count = nodes.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + NODE_AHEAD < count) state.prefetch_node(nodes[i + NODE_AHEAD]);
    if (i + HEADS_AHEAD < count) {
      state.prefetch_heads(nodes[i + HEADS_AHEAD]);
      also_ahead(nodes[i + HEADS_AHEAD]);
    }
    f(nodes[i]);
  }
}

// Calls f(x) for each node x of `nodes` in order, with the record and the
// completion bit of the node eight places ahead being loaded meanwhile.
template <class F>
void for_each_keyed(const EngineState& state, std::span<const std::uint32_t> nodes, F&& f) {
  constexpr std::size_t AHEAD = 8;
  const std::size_t count = nodes.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + AHEAD < count) {
      const std::uint32_t x = nodes[i + AHEAD];
      __builtin_prefetch(&state.records[x]);
      state.complete_nodes.prefetch(x);
    }
    f(nodes[i]);
  }
}

}  // namespace qv
