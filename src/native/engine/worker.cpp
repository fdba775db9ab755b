#include "engine/worker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/internal_error.hpp"
#include "engine/key.hpp"
#include "engine/recursion.hpp"
#include "queue/block_queue.hpp"
#include "queue/simple_queue.hpp"

namespace qv {

EngineWorker::EngineWorker(VariantQueue queue, const ValidGraph& graph, CsrGraph* owned, const EngineConfig& config)
    : queue_(queue), config_(config), transform_(config.transform), n_(graph.n) {
  if (transform_) {
    transformed_ = constant_degree_transform(graph);
    if (owned != nullptr) *owned = CsrGraph{};
  } else {
    // int64 offsets read through their unsigned counterpart (non-negative
    // after the structure check).
    csr_ = EngineGraph{reinterpret_cast<const std::uint64_t*>(graph.indptr.data()), graph.indices.data(),
                       graph.weights.data(), n_};
  }
  params_ = engine_params(transform_ ? transformed_.num_nodes : n_, config_);
}

void EngineWorker::run(std::uint64_t source, std::uint64_t seed) {
  source_ = source;
  const std::uint32_t start = engine_node(source);
  if (state_) {
    state_->restart(start, seed);
  } else if (transform_) {
    state_.emplace(transformed_, config_, VariantParams{params_.k, params_.t}, start, seed);
  } else {
    // n is checked against MAX_ENGINE_NODES by the state.
    state_.emplace(csr_, config_, VariantParams{params_.k, params_.t}, start, seed);
  }
  const std::uint32_t frontier[1] = {start};
  if (queue_ == VariantQueue::Block) {
    engine::top_recursion<BlockQueue>(*state_, params_.levels, frontier);
  } else {
    engine::top_recursion<SimpleQueue>(*state_, params_.levels, frontier);
  }
}

namespace {

// Starts loading what the walk of the block [first, last) reads first: its
// first node, and its last nodes down to WALK_RECORDS from the end, a cache
// line of two records at a time. A hint only.
[[gnu::always_inline]] inline void prefetch_walk(const Vec<NodeRecord>& records, std::uint64_t first,
                                                 std::uint64_t last) {
  constexpr std::uint64_t RECORDS_A_LINE = 64 / sizeof(NodeRecord);
  constexpr std::uint64_t WALK_RECORDS = 16;
  __builtin_prefetch(&records[first]);
  const std::uint64_t from = last - first > WALK_RECORDS ? last - WALK_RECORDS : first;
  for (std::uint64_t y = from & ~(RECORDS_A_LINE - 1); y < last; y += RECORDS_A_LINE) __builtin_prefetch(&records[y]);
}

// The tail port of the edge entering the block [first, last) at its port of
// the smallest key, among the ports entered from outside it.
std::int32_t lowest_entering_tail(const Vec<NodeRecord>& records, std::uint32_t first, std::uint64_t last) {
  std::int32_t tail = -1;
  Key best{};
  for (std::uint32_t y = first; y < last; ++y) {
    const VertexRecord& r = records[y];
    const auto from = static_cast<std::uint32_t>(r.pred);
    if (r.pred < 0 || (from >= first && from < last)) continue;
    const Key key{r.dhat, r.hops, y};
    if (tail < 0 || key < best) {
      best = key;
      tail = r.pred;
    }
  }
  if (tail < 0) throw InternalError("a reached block has no port entered from outside");
  return tail;
}

// The distances of the vertices on cycles of `pred`, sorted, each once.
Vec<double> cycle_distances(std::span<const double> dist, std::span<const std::int32_t> pred) {
  Vec<std::uint8_t> state(pred.size(), 0);  // 1 on the walk being followed, 2 done
  Vec<double> found;
  for (std::size_t v = 0; v < pred.size(); ++v) {
    std::int32_t x = static_cast<std::int32_t>(v);
    while (x >= 0 && state[static_cast<std::size_t>(x)] == 0) {
      state[static_cast<std::size_t>(x)] = 1;
      x = pred[static_cast<std::size_t>(x)];
    }
    if (x >= 0 && state[static_cast<std::size_t>(x)] == 1) found.push_back(dist[static_cast<std::size_t>(x)]);
    for (x = static_cast<std::int32_t>(v); x >= 0 && state[static_cast<std::size_t>(x)] == 1;
         x = pred[static_cast<std::size_t>(x)]) {
      state[static_cast<std::size_t>(x)] = 2;
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace

// With the transform, a vertex reads its distance at its first node, and its
// predecessor is found by walking pred links back through its own block to
// the first node outside it: the tail port of the entering edge, whose
// owner is looked up only then. A walk that enters the first node from the
// last one usually runs down the cycle, each port reached from the one
// before: that stretch is found by comparing each port's pred with its
// neighbour's id, loads that do not wait on one another, and the walk goes
// on from where it ends. The block BLOCKS_AHEAD vertices on starts loading
// meanwhile: a walk reads its first node, then runs down from its last,
// which the processor's own prefetching does not foresee. The tail
// ports' owners are looked up in a second pass, each lookup's block starts
// loaded ahead.
//
// Where the entering edge adds nothing to the distance (a zero weight, or one
// lost to rounding), that path may have left the block and come back, and
// vertices linked so can close a cycle, all of one distance. Where one does,
// every vertex of that distance linked to another of it is entered instead at
// its port of the smallest key: keys grow along pred links, so these links
// lead only to a vertex of a smaller smallest entering key, and a link to a
// smaller distance is on no cycle.
void EngineWorker::write_paths(std::span<double> dist, std::span<std::int32_t> pred) const {
  const Vec<NodeRecord>& records = ran().records;
  if (!transform_) {
    for (std::uint64_t v = 0; v < n_; ++v) {
      dist[v] = records[v].dhat;
      pred[v] = std::isfinite(records[v].dhat) ? records[v].pred : -1;
    }
    return;
  }
  constexpr std::uint64_t BLOCKS_AHEAD = 8;
  for (std::uint64_t v = 0; v < n_; ++v) {
    if (v + BLOCKS_AHEAD + 1 < n_) {
      prefetch_walk(records, transformed_.first_node[v + BLOCKS_AHEAD], transformed_.first_node[v + BLOCKS_AHEAD + 1]);
    }
    const std::uint32_t begin = transformed_.first_node[v];
    const std::uint64_t end = transformed_.block_end(v);
    const double d = records[begin].dhat;
    dist[v] = d;
    pred[v] = -1;
    if (v == source_ || !std::isfinite(d)) continue;
    std::int32_t x = static_cast<std::int32_t>(begin);
    if (end - begin >= 2 && records[begin].pred == static_cast<std::int32_t>(end - 1)) {
      auto y = static_cast<std::uint32_t>(end - 1);
      while (y - 1 > begin && records[y].pred == static_cast<std::int32_t>(y - 1)) --y;
      x = static_cast<std::int32_t>(y);
    }
    while ((x = records[static_cast<std::uint32_t>(x)].pred) >= 0) {
      const auto node = static_cast<std::uint32_t>(x);
      if (node < begin || node >= end) {
        pred[v] = x;
        break;
      }
    }
  }
  constexpr std::uint64_t AHEAD = 16;
  bool level_links = false;  // some entering edge adds nothing to the distance
  for (std::uint64_t v = 0; v < n_; ++v) {
    if (v + AHEAD < n_ && pred[v + AHEAD] >= 0) {
      const auto ahead = static_cast<std::uint32_t>(pred[v + AHEAD]);
      __builtin_prefetch(&records[ahead]);
      transformed_.prefetch_vertex_of(ahead);
    }
    if (pred[v] < 0) continue;
    const auto tail = static_cast<std::uint32_t>(pred[v]);
    level_links |= !(records[tail].dhat < dist[v]);
    pred[v] = static_cast<std::int32_t>(transformed_.vertex_of(tail));
  }
  if (!level_links) return;
  const Vec<double> on_cycles = cycle_distances(dist, pred);
  if (on_cycles.empty()) return;
  for (std::uint64_t v = 0; v < n_; ++v) {
    if (pred[v] < 0 || dist[static_cast<std::uint32_t>(pred[v])] != dist[v]) continue;
    if (!std::binary_search(on_cycles.begin(), on_cycles.end(), dist[v])) continue;
    const std::int32_t tail = lowest_entering_tail(records, transformed_.first_node[v], transformed_.block_end(v));
    pred[v] = static_cast<std::int32_t>(transformed_.vertex_of(static_cast<std::uint32_t>(tail)));
  }
}

void EngineWorker::release_scratch() { ran().release_scratch(); }

Vec<SettleEntry> EngineWorker::take_settle_log() { return std::move(ran().settle_log); }

const EngineState& EngineWorker::ran() const {
  if (!state_) throw InternalError("engine worker read before its first run");
  return *state_;
}

EngineState& EngineWorker::ran() { return const_cast<EngineState&>(std::as_const(*this).ran()); }

}  // namespace qv
