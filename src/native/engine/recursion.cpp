#include "engine/recursion.hpp"

#include <algorithm>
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
void queue_insert(Queue& queue, std::uint32_t node, const Key& key, std::uint64_t& rng) {
  queue.insert(node, key, rng);
}
void queue_insert(SimpleQueue& queue, std::uint32_t node, const Key& key, std::uint64_t&) { queue.insert(node, key); }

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

}  // namespace

template <class Queue>
Key recursion_into(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                   Vec<std::uint32_t>* listed);

// Each call takes its queue and its per-band lists (pulled nodes, their
// incomplete subset, the sub-call's settled list and the batch K) from its
// level's scratch, reused from one band to the next and from one call at
// the level to the next. The size limit k * 2^(l t) is dropped once l t
// reaches 100.
//
// The settled set U needs no membership marks. Every node a call lists was
// incomplete when the call began (a frontier node, or one that a
// relaxation reached; a relaxation never reaches a complete node) and is
// completed by the call, so the sub-calls' lists are disjoint and hold
// nothing already in U; a node of W joins U at the end exactly when it is
// still incomplete. Without a list (`listed` null, the run's top-level
// call) U is only counted: nothing reads it.
//
// A complete head is skipped in the band's relaxations: its path is final
// and its key below band_done, so relaxing it would neither rewrite it nor
// queue it. Above level 1 its completion bit is read in place of its
// record; at level 1 the leaf calls have just loaded the heads' records, so
// the skip would cost a miss there.
//
// Queue is the run's queue type, passed on to the sub-calls; LevelQueue the
// one this call uses: UnitQueue in place of BlockQueue at block size 1.
// A BlockQueue takes the call's pivots, and then each band's Inserts, in
// one insert_all, in the order the relaxations made them, so that it can
// load their locations ahead: nothing else reads the queue or the random
// state between them.
template <class Queue, class LevelQueue>
Key banded_call(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                Vec<std::uint32_t>* listed, std::uint64_t block_size) {
  if (listed != nullptr) listed->clear();
  std::size_t settled_count = 0;
  const auto add_settled = [&](std::uint32_t x) {
    ++settled_count;
    if (listed != nullptr) listed->push_back(x);
  };

  LevelScratch& scratch = state.scratch_at(level);
  const PivotsResult& found = scratch.pivots;
  find_pivots(state, bound, frontier, scratch.pivots);
  LevelQueue& queue = scratch.queue<LevelQueue>(block_size, bound);
  Vec<QueueEntry>& inserts = scratch.inserts;
  const auto insert = [&](std::uint32_t x, const Key& kx) {
    if constexpr (std::is_same_v<LevelQueue, BlockQueue>) {
      inserts.push_back(QueueEntry{x, kx});
    } else {
      queue_insert(queue, x, kx, state.rng_state);
    }
  };
  const auto flush_inserts = [&] {
    if constexpr (std::is_same_v<LevelQueue, BlockQueue>) {
      queue.insert_all(inserts, state.rng_state);
      inserts.clear();
    }
  };
  for_each_keyed(state, found.pivots, [&](std::uint32_t x) { insert(x, state.key(x)); });
  flush_inserts();
  Key last_bound = bound;
  if (!found.pivots.empty()) {
    last_bound = state.key(found.pivots[0]);
    for (const std::uint32_t x : found.pivots) last_bound = std::min(last_bound, state.key(x));
  }

  const bool above_leaves = level > 1;
  const std::uint64_t level_t = level * state.t;
  const bool limited = level_t < 100;

  Vec<std::uint32_t>& pulled = scratch.pulled;
  Vec<std::uint32_t>& fresh = scratch.fresh;
  Vec<std::uint32_t>& band_settled = scratch.band_settled;
  Vec<QueueEntry>& batch = scratch.batch;
  while (queue.len() > 0 && (!limited || below_size_limit(settled_count, state.k, level_t))) {
    const Key band_bound = queue_pull(queue, pulled, state.rng_state);
    check_internal(!pulled.empty(), "Pull returned an empty set while D was non-empty");
    fresh.clear();
    for_each_keyed(state, pulled, [&](std::uint32_t x) {
      if (!state.is_complete(x)) fresh.push_back(x);
    });
    Key band_done = band_bound;
    band_settled.clear();
    if (!fresh.empty()) band_done = recursion_into<Queue>(state, level - 1, band_bound, fresh, &band_settled);
    last_bound = band_done;

    batch.clear();
    const auto relax_band = [&](std::uint32_t u) {
      add_settled(u);
      if (!state.reached(u)) return;
      state.for_each_edge(u, [&](std::uint32_t v, double w) {
        if ((above_leaves && state.is_complete(v)) || !state.relax(u, v, w)) return;
        const Key kv = state.key(v);
        if (band_bound <= kv) {
          if (kv < bound) insert(v, kv);
        } else if (band_done <= kv) {
          batch.push_back(QueueEntry{v, kv});
        }
      });
    };
    if (above_leaves) {
      for_each_settled(state, band_settled, relax_band);
    } else {
      for_each_prefetched(state, band_settled, relax_band);
    }
    flush_inserts();
    for_each_keyed(state, fresh, [&](std::uint32_t x) {
      const Key kx = state.key(x);
      if (band_done <= kx && kx < band_bound) batch.push_back(QueueEntry{x, kx});
    });
    if (!batch.empty()) queue_batch(queue, batch, state.rng_state);
  }

  const Key result = last_bound < bound ? last_bound : bound;
  for_each_keyed(state, found.reached, [&](std::uint32_t x) {
    if (state.key(x) < result && !state.is_complete(x)) {
      add_settled(x);
      state.mark_complete(x);
    }
  });
  return result;
}

template <class Queue>
Key recursion_into(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
                   Vec<std::uint32_t>* listed) {
  const EngineConfig& config = state.config;
  const bool leaf = !(config.hybrid_level < static_cast<std::int32_t>(level) && frontier.size() > config.hybrid_size);
  if (leaf && listed == nullptr) return unlisted_dijkstra(state, bound, frontier);
  if (leaf || level == 0) {
    Vec<std::uint32_t> unlisted;
    Vec<std::uint32_t>& out = listed != nullptr ? *listed : unlisted;
    return leaf ? bounded_dijkstra(state, bound, frontier, out) : base_case(state, bound, frontier, out);
  }
  const std::uint64_t block_size = bmssp_block_size(state.t, level, state.graph.num_nodes);
  if constexpr (std::is_same_v<Queue, BlockQueue>) {
    if (block_size == 1) return banded_call<Queue, UnitQueue>(state, level, bound, frontier, listed, block_size);
  }
  return banded_call<Queue, Queue>(state, level, bound, frontier, listed, block_size);
}

template <class Queue>
Key recursion(EngineState& state, std::uint64_t level, const Key& bound, std::span<const std::uint32_t> frontier,
              Vec<std::uint32_t>& settled) {
  return recursion_into<Queue>(state, level, bound, frontier, &settled);
}

template <class Queue>
Key top_recursion(EngineState& state, std::uint64_t level, std::span<const std::uint32_t> frontier) {
  return recursion_into<Queue>(state, level, infinite_key(), frontier, nullptr);
}

template Key recursion<BlockQueue>(EngineState&, std::uint64_t, const Key&, std::span<const std::uint32_t>,
                                   Vec<std::uint32_t>&);
template Key recursion<SimpleQueue>(EngineState&, std::uint64_t, const Key&, std::span<const std::uint32_t>,
                                    Vec<std::uint32_t>&);
template Key top_recursion<BlockQueue>(EngineState&, std::uint64_t, std::span<const std::uint32_t>);
template Key top_recursion<SimpleQueue>(EngineState&, std::uint64_t, std::span<const std::uint32_t>);

}  // namespace qv::engine
