#include "variants/engine/run_variant.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "block_queue/block_queue.hpp"
#include "bmssp/transform.hpp"
#include "common/internal_error.hpp"
#include "variants/engine/recursion.hpp"
#include "variants/engine/simple_queue.hpp"
#include "variants/engine/state.hpp"

namespace qv {

namespace {

void check_same(std::uint64_t left, std::uint64_t right, const char* message) {
  if (left == right) return;
  String text = message;
  text += " (";
  text += std::to_string(left).c_str();
  text += " != ";
  text += std::to_string(right).c_str();
  text += ")";
  throw InternalError(std::string_view(text));
}

// The engine's own guard on the structure that the boundary has checked.
void check_structure(const CsrGraph& graph) {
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
void run_engine(const EngineGraph& graph, std::uint32_t source, std::uint64_t seed, const VariantConfig& config,
                Vec<VertexRecord>& records) {
  const EngineParams params = engine_params(graph.num_nodes, config);
  VariantState state(graph, config, VariantParams{params.k, params.t}, source, seed);
  const std::uint32_t start[1] = {source};
  Vec<std::uint32_t> settled;
  engine::recursion<Queue>(state, params.levels, infinite_key(), start, settled);
  records = std::move(state.records);
}

}  // namespace

EngineParams engine_params(std::uint64_t num_nodes, const VariantConfig& config) {
  const BmsspParams derived = bmssp_params(num_nodes);
  if (!config.params) return EngineParams{derived.k, derived.t, derived.levels};
  const VariantParams forced = *config.params;
  // log2 N <= 64 and t >= 1, so the quotient needs no saturation.
  const double levels = std::ceil(derived.log_n / static_cast<double>(forced.t));
  return EngineParams{forced.k, forced.t, levels < 2.0 ? 1 : static_cast<std::uint64_t>(levels)};
}

// With the transform, a vertex reads its distance at its first node, and its
// predecessor is found by walking pred links back through its own block to
// the first node owned by another vertex: the tail port of the entering edge.
std::variant<VariantResult, BmsspError> run_variant(VariantQueue queue, const CsrGraph& graph, std::uint64_t source,
                                                    std::uint64_t seed, const VariantConfig& config) {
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
  if (queue == VariantQueue::Block) {
    run_engine<BlockQueue>(engine_graph, engine_source, seed, config, records);
  } else {
    run_engine<SimpleQueue>(engine_graph, engine_source, seed, config, records);
  }

  VariantResult result{Buffer<double>(n), Buffer<std::int32_t>(n)};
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
