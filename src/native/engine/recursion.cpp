#include "engine/recursion.hpp"

#include <type_traits>

#include "engine/params.hpp"
#include "queue/block_queue.hpp"
#include "common/internal_error.hpp"
#include "engine/leaf.hpp"
#include "engine/pivots.hpp"
#include "queue/simple_queue.hpp"
#include "queue/unit_queue.hpp"

namespace qv::engine {

namespace {

// The queue operations the recursion needs, over any queue type; only the
// block queues (BlockQueue, UnitQueue) draw from the run's random state.
template <class Queue>
void queue_insert_all(Queue& queue, std::span<const QueueEntry> entries, std::uint64_t& rng) {
  queue.insert_all(entries, rng);
}
void queue_insert_all(SimpleQueue& queue, std::span<const QueueEntry> entries, std::uint64_t&) {
  queue.insert_all(entries);
}

template <class Queue>
Key queue_pull(Queue& queue, Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  return queue.pull(nodes, rng);
}
Key queue_pull(SimpleQueue& queue, Vec<std::uint32_t>& nodes, std::uint64_t&) { return queue.pull(nodes); }

template <class Queue>
void queue_batch(Queue& queue, std::span<const QueueEntry> entries, std::uint64_t& rng) {
  queue.batch_prepend(entries, rng);
}
void queue_batch(SimpleQueue& queue, std::span<const QueueEntry> entries, std::uint64_t&) { queue.insert_all(entries); }

// A one-entry batch, then a pull.
template <class Queue>
Key queue_prepend_and_pull(Queue& queue, const QueueEntry& entry, Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  queue_batch(queue, std::span<const QueueEntry>(&entry, 1), rng);
  return queue_pull(queue, nodes, rng);
}
Key queue_prepend_and_pull(UnitQueue& queue, const QueueEntry& entry, Vec<std::uint32_t>& nodes, std::uint64_t& rng) {
  return queue.prepend_and_pull(entry, nodes, rng);
}

// A pull returns the smallest key left, whose node the next band usually
// pulls: its record and completion bit start loading while this band runs.
[[gnu::always_inline]] inline void prefetch_pulled_next(const EngineState& state, const Key& band_bound) {
  if (band_bound.node >= state.records.size()) return;
  __builtin_prefetch(&state.records[band_bound.node]);
  state.complete_nodes.prefetch(band_bound.node);
}

// Whether a call at `level` from `frontier_size` nodes is a bounded Dijkstra
// run.
bool is_leaf_call(const EngineConfig& config, std::uint64_t level, std::size_t frontier_size) {
  return !(config.hybrid_level < static_cast<std::int32_t>(level) && frontier_size > config.hybrid_size);
}

// What a call reports besides its bound: how many nodes it completed, and
// how many of the nodes it listed, from the front, one of its bands relaxed.
struct CallTally {
  std::size_t completed = 0;
  std::size_t relaxed = 0;
};

}  // namespace

template <class Queue>
Key recursion_into(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                   Vec<std::uint32_t>* listed, CallTally& tally);

// Each call takes its queue and its per-band lists (pulled nodes, their
// incomplete subset, the sub-call's settled list and the batch K) from its
// level's scratch, reused from one band to the next and from one call at
// the level to the next. The size limit k * 2^(l t) is dropped once l t
// reaches 100.
//
// The settled set U needs no membership marks. Every node a call completes
// was incomplete when the call began (a frontier node, or one that a
// relaxation reached; a relaxation never reaches a complete node), so the
// sub-calls' sets are disjoint and hold nothing already in U; a node of W
// joins U at the end exactly when it is still incomplete.
//
// A complete head is skipped in the band's relaxations: its path is final
// and its key below band_done, so relaxing it would neither rewrite it nor
// queue it. Completion is never undone, so a node whose heads were all
// complete when a band relaxed it would relax nothing at any level above:
// U is only counted, and the list a call hands up holds just the nodes
// whose relaxation met an incomplete head, and the nodes of W, which no
// band relaxed. The run's top-level call (`listed` null) lists nothing.
//
// A band whose batch is one entry, with another band to follow, hands the
// queue its batch and the next pull at once: at level 1 that entry is
// usually the next node of a walk around a block, pulled straight back.
//
// At level 1 over base cases the band runs its base case inline and relaxes
// the few nodes it settled, whose records the base case has just loaded,
// without prefetching.
//
// The closing pass over W completes the nodes below the returned bound
// that hang under frontier nodes which are not pivots: every incomplete
// node below the call's bound has a shortest path through the frontier,
// and the bands complete those whose path runs through an incomplete
// pivot. When FindPivots overflowed from a frontier of incomplete nodes
// (as the recursion's frontiers are), every frontier node is such a pivot
// and the pass would complete nothing, so it is skipped.
//
// In the run's top-level call, a band that completes everything below the
// infinite key leaves nothing to queue or batch. Relaxing again a node that
// a band of the sub-call relaxed could then only rewrite a record with its
// own values: the node was complete then, and a complete node's record no
// longer changes (every later candidate for it has a larger key), while a
// record never grows, so the candidate it offered then still cannot beat
// its head's record (relax_rule.hpp). Only the nodes of the sub-call's
// closing pass, listed after those, are relaxed.
//
// The call's pivots go to the queue in one insert_all, and so do each
// band's Inserts, in the order the relaxations made them, so that the
// queue can load their locations ahead: nothing else reads the queue or
// the random state between them. Their entries are built in place: one
// built aside and copied is reloaded in one 16-byte load from the narrower
// stores that built it, which the processor cannot forward.
//
// Queue is the run's queue type, passed on to the sub-calls; LevelQueue the
// one this call uses: UnitQueue in place of BlockQueue at block size 1.
template <class Queue, class LevelQueue>
Key banded_call(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                Vec<std::uint32_t>* listed, CallTally& tally, std::uint64_t block_size) {
  if (listed != nullptr) listed->clear();
  std::size_t settled_count = 0;
  const auto list = [&](std::uint32_t x) {
    if (listed != nullptr) listed->push_back(x);
  };

  LevelScratch& scratch = state.scratch_at(level);
  const PivotsResult& found = scratch.pivots;
  find_pivots(state, bound, frontier, scratch.pivots);
  LevelQueue& queue = scratch.queue<LevelQueue>(block_size, bound, state.records.size());
  Vec<QueueEntry>& batch = scratch.batch;
  batch.clear();
  for_each_keyed(state, found.pivots, [&](std::uint32_t x) { batch.emplace_back(x, state.key(x)); });
  queue_insert_all(queue, batch, state.rng_state);
  Vec<QueueEntry>& inserts = scratch.inserts;
  inserts.clear();
  // What the last band completed below; pivots mean at least one band.
  Key band_done = bound;

  const std::uint64_t level_t = level * state.t;
  const bool limited = level_t < 100;

  Vec<std::uint32_t>& pulled = scratch.pulled;
  Vec<std::uint32_t>& fresh = scratch.fresh;
  Vec<std::uint32_t>& band_settled = scratch.band_settled;
  const auto next_band = [&] { return !limited || below_size_limit(settled_count, state.k, level_t); };
  const bool base_bands = level == 1 && !is_leaf_call(state.config, 0, 1);
  Key band_bound = bound;
  bool pulled_ahead = false;
  for (;;) {
    if (!pulled_ahead) {
      if (queue.len() == 0 || !next_band()) break;
      band_bound = queue_pull(queue, pulled, state.rng_state);
    }
    pulled_ahead = false;
    prefetch_pulled_next(state, band_bound);
    check_internal(!pulled.empty(), "Pull returned an empty set while D was non-empty");
    fresh.clear();
    for_each_keyed(state, pulled, [&](std::uint32_t x) {
      if (!state.is_complete(x)) fresh.push_back(x);
    });
    band_done = band_bound;
    band_settled.clear();
    std::size_t band_relaxed = 0;
    if (base_bands && fresh.size() == 1) {
      band_done = base_case(state, band_bound, fresh[0], band_settled);
      settled_count += band_settled.size();
    } else if (!fresh.empty()) {
      CallTally band_tally;
      band_done = recursion_into<Queue>(state, level - 1, band_bound, fresh, &band_settled, band_tally);
      settled_count += band_tally.completed;
      band_relaxed = band_tally.relaxed;
    }

    batch.clear();
    const auto relax_band = [&](std::uint32_t u) {
      if (!state.reached(u)) return;
      bool open = false;
      // Inlined as relax_bounded's relaxation is.
      state.for_each_edge(u, [&](std::uint32_t v, double w) __attribute__((always_inline)) {
        if (state.is_complete(v)) return;
        open = true;
        if (!state.relax(u, v, w)) return;
        const Key kv = state.key(v);
        if (!path_key_less(kv, band_bound)) {
          if (path_key_less(kv, bound)) inserts.emplace_back(v, kv);
        } else if (!path_key_less(kv, band_done)) {
          batch.emplace_back(v, kv);
        }
      });
      if (open) list(u);
    };
    if (base_bands) {
      for (const std::uint32_t u : band_settled) relax_band(u);
    } else {
      std::span<const std::uint32_t> to_relax = band_settled;
      if (listed == nullptr && !path_key_less(band_done, infinite_key())) to_relax = to_relax.subspan(band_relaxed);
      for_each_prefetched(state, to_relax, relax_band);
    }
    if (!inserts.empty()) {
      queue_insert_all(queue, inserts, state.rng_state);
      inserts.clear();
    }
    if (path_key_less(band_done, band_bound)) {
      for_each_keyed(state, fresh, [&](std::uint32_t x) {
        const Key kx = state.key(x);
        if (!path_key_less(kx, band_done) && path_key_less(kx, band_bound)) batch.emplace_back(x, kx);
      });
    }
    if (batch.size() == 1 && next_band()) {
      band_bound = queue_prepend_and_pull(queue, batch[0], pulled, state.rng_state);
      pulled_ahead = true;
    } else if (!batch.empty()) {
      queue_batch(queue, batch, state.rng_state);
    }
  }

  const Key result = path_key_less(band_done, bound) ? band_done : bound;
  if (listed != nullptr) tally.relaxed = listed->size();
  if (!found.covered) {
    for_each_keyed(state, found.reached, [&](std::uint32_t x) {
      if (path_key_less(state.key(x), result) && !state.is_complete(x)) {
        ++settled_count;
        list(x);
        state.mark_complete(x);
      }
    });
  }
  tally.completed = settled_count;
  return result;
}

template <class Queue>
Key recursion_into(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                   Vec<std::uint32_t>* listed, CallTally& tally) {
  const bool leaf = is_leaf_call(state.config, level, frontier.size());
  if (leaf && listed == nullptr) return unlisted_dijkstra(state, bound, frontier);
  if (leaf || level == 0) {
    Vec<std::uint32_t> unlisted;
    Vec<std::uint32_t>& out = listed != nullptr ? *listed : unlisted;
    const Key result = leaf ? bounded_dijkstra(state, bound, frontier, out) : base_case(state, bound, frontier, out);
    tally.completed = out.size();
    return result;
  }
  const std::uint64_t block_size = bmssp_block_size(state.t, level, state.graph.num_nodes);
  if constexpr (std::is_same_v<Queue, BlockQueue>) {
    if (block_size == 1) {
      return banded_call<Queue, UnitQueue>(state, level, bound, frontier, listed, tally, block_size);
    }
  }
  return banded_call<Queue, Queue>(state, level, bound, frontier, listed, tally, block_size);
}

template <class Queue>
Key recursion(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled) {
  CallTally tally;
  return recursion_into<Queue>(state, level, bound, frontier, &settled, tally);
}

template <class Queue>
Key top_recursion(EngineState& state, std::uint64_t level, std::span<const std::uint32_t> frontier) {
  CallTally tally;
  return recursion_into<Queue>(state, level, infinite_key(), frontier, nullptr, tally);
}

template Key recursion<BlockQueue>(EngineState&, std::uint64_t, const Key&, std::span<const std::uint32_t>,
                                   Vec<std::uint32_t>&);
template Key recursion<SimpleQueue>(EngineState&, std::uint64_t, const Key&, std::span<const std::uint32_t>,
                                    Vec<std::uint32_t>&);
template Key top_recursion<BlockQueue>(EngineState&, std::uint64_t, std::span<const std::uint32_t>);
template Key top_recursion<SimpleQueue>(EngineState&, std::uint64_t, std::span<const std::uint32_t>);

}  // namespace qv::engine
