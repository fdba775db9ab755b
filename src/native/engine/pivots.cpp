#include "engine/pivots.hpp"

#include <limits>
#include <utility>

#include "engine/tight_forest.hpp"

namespace qv::engine {

namespace {

// A node's marks in EngineState::pivot_marks, side by side so that marking
// a node in W and in a new frontier is one miss: in W, and in the new
// frontier of the running pass. A pass's frontier marks are cleared before
// the next pass runs; those of the last pass go with the node's W mark, in
// one write. Every node of a new frontier is in W.
std::uint64_t in_w(std::uint32_t x) { return PIVOT_MARK_BITS * x; }
std::uint64_t in_next(std::uint32_t x) { return PIVOT_MARK_BITS * x + 1; }
constexpr std::uint64_t ALL_MARKS = 0b11;

// How far ahead the loops over a node list load the marks' words: the
// loops do little else, so a nearer word would still be on its way.
constexpr std::size_t MARK_AHEAD = 32;

// Removes mark(x) for every x of `nodes`.
template <class Mark>
void unmark_all(NodeBits& marks, std::span<const std::uint32_t> nodes, Mark mark) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + MARK_AHEAD < nodes.size()) marks.prefetch_for_write(mark(nodes[i + MARK_AHEAD]));
    marks.erase(mark(nodes[i]));
  }
}

}  // namespace

PivotsResult find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier) {
  PivotsResult result;
  find_pivots(state, bound, frontier, result);
  return result;
}

void find_pivots(EngineState& state, const Key& bound, std::span<const std::uint32_t> frontier, PivotsResult& result) {
  result.pivots.clear();
  result.passes_run = 1;
  result.covered = false;
  Vec<std::uint32_t>& reached = result.reached;
  reached.clear();

  NodeBits& marks = state.pivot_marks;
  const auto clear_marks = [&] {
    for (std::size_t i = 0; i < reached.size(); ++i) {
      if (i + MARK_AHEAD < reached.size()) marks.prefetch_for_write(in_w(reached[i + MARK_AHEAD]));
      marks.erase_group(in_w(reached[i]), ALL_MARKS);
    }
  };
  bool frontier_incomplete = true;
  for (std::size_t i = 0; i < frontier.size(); ++i) {
    if (i + MARK_AHEAD < frontier.size()) marks.prefetch_for_write(in_w(frontier[i + MARK_AHEAD]));
    frontier_incomplete = frontier_incomplete && !state.is_complete(frontier[i]);
    if (marks.insert(in_w(frontier[i]))) reached.push_back(frontier[i]);
  }

  const std::uint64_t k = state.k;
  const std::uint64_t limit = k * static_cast<std::uint64_t>(frontier.size());
  // With no frontier node complete, a pass that reaches more than `limit`
  // nodes is the last and makes every frontier node a pivot whose bands
  // complete what W would: past that point only its relaxations matter,
  // and what it reaches is no longer recorded.
  const std::uint64_t recorded = frontier_incomplete ? limit : std::numeric_limits<std::uint64_t>::max();
  Vec<std::uint32_t>& current = result.current;
  Vec<std::uint32_t>& next = result.next;
  current.assign(reached.begin(), reached.end());
  // The mark words of a node's heads, and the completion word of its cycle
  // successor, are misses of their own on large graphs: they are loaded
  // with the heads' records (prefetch_heads loads the copy head's
  // completion word).
  const auto prefetch_head_marks = [&](std::uint32_t u) __attribute__((always_inline)) {
    if (!state.implicit_edges) return;
    const NodeRecord& r = state.records[u];
    if (r.cycle_next != NO_NODE) state.complete_nodes.prefetch(r.cycle_next);
    if (reached.size() > recorded) return;
    for (const std::uint32_t head : {r.cycle_next, r.copy_head}) {
      if (head != NO_NODE) marks.prefetch_for_write(in_w(head));
    }
  };
  std::uint64_t pass = 1;
  const auto relax_out_of = [&](std::uint32_t u) {
    if (!state.reached(u)) return;
    state.for_each_edge(u, [&](std::uint32_t v, double w) {
      if (state.is_complete(v)) return;  // its path is final: the relaxation would be rejected
      if (state.relax(u, v, w) && reached.size() <= recorded && path_key_less(state.key(v), bound) &&
          marks.insert(in_next(v))) {
        next.push_back(v);
        if (marks.insert(in_w(v))) reached.push_back(v);
        state.prefetch_heads(v);
      }
    });
  };
  for (;; ++pass) {
    next.clear();
    for_each_prefetched(state, current, relax_out_of, prefetch_head_marks);
    if (reached.size() > limit) {
      clear_marks();
      result.pivots.assign(frontier.begin(), frontier.end());
      result.covered = frontier_incomplete;
      return;
    }
    result.passes_run = pass;
    if (pass >= k || next.empty()) break;
    if (state.config.lazy_pivots && pass >= 2 && next.size() >= current.size()) break;
    unmark_all(marks, next, [](std::uint32_t x) { return in_next(x); });
    std::swap(current, next);
  }

  // A link is tight by distance alone. When p's path improved over more
  // hops by an amount that adding the edge's weight rounds away, p's new
  // offer to v had v's distance and more hops: it refreshed v without
  // rewriting it (relax_rule.hpp), so v's hops lag p's by more than one
  // while its path still runs through p. The hops along links still grow
  // strictly, so the links form a forest; had such a link been dropped,
  // p's root would count a smaller tree, and the nodes past W that hang
  // under it would never be settled.
  TightForest forest;
  for (const std::uint32_t v : reached) {
    const std::int32_t p = state.records[v].pred;
    if (p < 0 || !marks.contains(in_w(static_cast<std::uint32_t>(p)))) continue;
    const auto parent = static_cast<std::uint32_t>(p);
    const VertexRecord& rv = state.records[v];
    const VertexRecord& rp = state.records[parent];
    bool tight = false;
    state.for_each_edge(parent,
                        [&](std::uint32_t head, double w) { tight = tight || (head == v && rv.dhat == w + rp.dhat); });
    if (tight) forest.add(parent, v);
  }

  clear_marks();
  const bool by_passes = state.config.pivot_threshold == PivotThreshold::PassesRun;
  forest.append_large_roots(frontier, by_passes ? result.passes_run : k, result.pivots);
}

}  // namespace qv::engine
