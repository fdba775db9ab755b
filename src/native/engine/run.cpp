#include "engine/run.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "queue/block_queue.hpp"
#include "engine/transform.hpp"
#include "common/internal_error.hpp"
#include "engine/params.hpp"
#include "engine/recursion.hpp"
#include "queue/simple_queue.hpp"
#include "engine/state.hpp"

namespace qv {

namespace {

void check_same(std::uint64_t left, std::uint64_t right, const char* message) {
  if (left == right) return;
  String text = message;
  text += " (";
  text += std::to_string(left);
  text += " != ";
  text += std::to_string(right);
  text += ")";
  throw InternalError(std::string_view(text));
}

// The engine's own guard on the structure that the boundary has checked.
void check_structure(const ValidGraph& graph) {
  const std::uint64_t n = graph.n;
  const std::uint64_t m = graph.indices.size();
  const auto offset = [&](std::uint64_t i) { return static_cast<std::uint64_t>(graph.indptr[i]); };
  check_same(graph.indptr.size(), n + 1, "malformed CSR: indptr length");
  check_same(offset(0), 0, "malformed CSR: indptr[0] != 0");
  check_same(offset(n), m, "malformed CSR: indptr[n] != nnz");
  check_same(graph.weights.size(), m, "malformed CSR: weights length");
  for (std::uint64_t i = 1; i <= n; ++i) {
    check_internal(offset(i) >= offset(i - 1) && offset(i) <= m, "malformed CSR: indptr not monotone");
  }
  for (const std::uint32_t head : graph.indices) {
    check_internal(head < n, "malformed CSR: neighbor id out of range");
  }
}

template <class Queue>
void run_recursion(const EngineGraph& graph, std::uint32_t source, std::uint64_t seed, const EngineConfig& config,
                   Vec<VertexRecord>& records, Vec<SettleEntry>& settle_log) {
  const EngineParams params = engine_params(graph.num_nodes, config);
  EngineState state(graph, config, VariantParams{params.k, params.t}, source, seed);
  const std::uint32_t start[1] = {source};
  Vec<std::uint32_t> settled;
  engine::recursion<Queue>(state, params.levels, infinite_key(), start, settled);
  records = std::move(state.records);
  settle_log = std::move(state.settle_log);
}

}  // namespace

// With the transform, a vertex reads its distance at its first node, and its
// predecessor is found by walking pred links back through its own block to
// the first node owned by another vertex: the tail port of the entering edge.
std::variant<EngineResult, BmsspError> run_engine(VariantQueue queue, const ValidGraph& graph, std::uint64_t source,
                                                  std::uint64_t seed, const EngineConfig& config) {
  const std::uint64_t n = graph.n;
  if (source >= n) return BmsspError::SourceOutOfRange;
  for (const double w : graph.weights) {
    if (!(w >= 0.0) || w == std::numeric_limits<double>::infinity()) return BmsspError::InvalidWeight;
  }
  check_structure(graph);

  ConstantDegreeGraph transformed;
  EngineGraph engine_graph;
  std::uint32_t engine_source;
  if (config.transform) {
    transformed = constant_degree_transform(graph, source);
    engine_graph = EngineGraph{transformed.indptr.data(), transformed.indices.data(), transformed.weights.data(),
                               transformed.num_nodes};
    engine_source = transformed.source_node;
  } else {
    // int64 offsets read through their unsigned counterpart (non-negative
    // after the structure check).
    engine_graph = EngineGraph{reinterpret_cast<const std::uint64_t*>(graph.indptr.data()), graph.indices.data(),
                               graph.weights.data(), n};
    engine_source = static_cast<std::uint32_t>(source);  // n is checked against MAX_ENGINE_NODES by the state
  }

  Vec<VertexRecord> records;
  EngineResult result{Buffer<double>(n), Buffer<std::int32_t>(n), {}};
  if (queue == VariantQueue::Block) {
    run_recursion<BlockQueue>(engine_graph, engine_source, seed, config, records, result.settle_log);
  } else {
    run_recursion<SimpleQueue>(engine_graph, engine_source, seed, config, records, result.settle_log);
  }

  if (!config.transform) {
    for (std::uint64_t v = 0; v < n; ++v) {
      result.dist[v] = records[v].dhat;
      result.pred[v] = std::isfinite(records[v].dhat) ? records[v].pred : -1;
    }
    return result;
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    const double d = records[transformed.first_node[v]].dhat;
    result.dist[v] = d;
    result.pred[v] = -1;
    if (v == source || !std::isfinite(d)) continue;
    std::int32_t x = static_cast<std::int32_t>(transformed.first_node[v]);
    while ((x = records[static_cast<std::uint32_t>(x)].pred) >= 0) {
      const std::uint32_t owner = transformed.node_vertex[static_cast<std::uint32_t>(x)];
      if (owner != v) {
        result.pred[v] = static_cast<std::int32_t>(owner);
        break;
      }
    }
  }
  return result;
}

}  // namespace qv
