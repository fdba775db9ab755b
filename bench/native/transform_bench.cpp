// Times constant_degree_transform on a random graph with 8 out-edges per
// vertex (default n = 1,000,000, m = 8,000,000): median of several runs.
// Usage: transform_bench [n] [repeats]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/transform.hpp"
#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"

// Builds the CSR arrays from a fixed seed, so equal arguments give the same graph, checks the
// graph once before the clock starts, then times repeated transforms of that checked graph.
int main(int argc, char** argv) {
  const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::uint64_t degree = 8;

  qv::CsrGraph graph;
  graph.n = n;
  graph.indptr.resize(n + 1);
  graph.indices.resize(n * degree);
  graph.weights.resize(n * degree);
  std::mt19937_64 rng(1);
  // Both bounds are inclusive, so n - 1 keeps heads within the vertex range; self-loops and
  // parallel edges can occur.
  std::uniform_int_distribution<std::uint32_t> head(0, static_cast<std::uint32_t>(n - 1));
  std::uniform_real_distribution<double> weight(1.0, 100.0);
  // The loop includes v = n because indptr needs a closing entry: rows start at 0, 8, 16 and the
  // last value is the edge count.
  for (std::uint64_t v = 0; v <= n; ++v) graph.indptr[v] = static_cast<std::int64_t>(v * degree);
  for (std::uint64_t e = 0; e < n * degree; ++e) {
    graph.indices[e] = head(rng);
    graph.weights[e] = weight(rng);
  }

  const qv::GraphCheck check = qv::check_graph(graph.view(), n);
  if (!check.graph) return 1;

  std::vector<double> seconds;
  std::uint64_t nodes = 0, edges = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const qv::ConstantDegreeGraph transformed = qv::constant_degree_transform(*check.graph);
    // The clock is read before transformed is destroyed, so freeing the result is not timed.
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    nodes = transformed.num_nodes;
    edges = transformed.num_edges;
  }
  // Sorting puts the minimum first and the median at size / 2, index 2 for 5 runs.
  std::sort(seconds.begin(), seconds.end());
  std::printf("transform: n=%llu m=%llu -> N=%llu E=%llu: median %.3f s, min %.3f s over %d runs\n",
              static_cast<unsigned long long>(n), static_cast<unsigned long long>(n * degree),
              static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(edges),
              seconds[seconds.size() / 2], seconds.front(), repeats);
}
