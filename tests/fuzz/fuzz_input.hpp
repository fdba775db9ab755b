#pragma once
// Reading a fuzzer's bytes as small numbers, weights and graphs; past the end
// every read yields zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/csr_graph.hpp"

namespace qv::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  // A value in [0, bound) (bound >= 1) from one or two bytes.
  std::uint32_t below(std::uint32_t bound) {
    const std::uint32_t raw = bound <= 256 ? byte() : (std::uint32_t{byte()} << 8 | byte());
    return raw % bound;
  }
  double any_double() {
    const std::uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A CSR graph owned by the harness, with its borrowed view.
struct FuzzGraph {
  std::vector<std::int64_t> indptr;
  std::vector<std::int32_t> indices;
  std::vector<double> weights;
  std::uint64_t n = 0;

  CsrView view() const { return {indptr, indices, weights}; }
};

// n vertices and m arcs with valid offsets (each arc's tail drawn from the
// input, rows in tail order); heads and weights left to the caller.
inline FuzzGraph valid_shape(FuzzInput& in, std::uint32_t max_n, std::uint32_t max_m) {
  FuzzGraph g;
  g.n = 1 + in.below(max_n);
  const std::uint32_t m = in.below(max_m + 1);
  std::vector<std::uint32_t> degree(g.n, 0);
  for (std::uint32_t e = 0; e < m; ++e) ++degree[in.below(static_cast<std::uint32_t>(g.n))];
  g.indptr.assign(g.n + 1, 0);
  for (std::uint64_t v = 0; v < g.n; ++v) g.indptr[v + 1] = g.indptr[v] + degree[v];
  g.indices.assign(m, 0);
  g.weights.assign(m, 0.0);
  return g;
}

}  // namespace qv::fuzz
