#include "lib/checks.hpp"

#include <cstdint>
#include <limits>

namespace qv::py {

namespace {

constexpr std::uint64_t MAX_VERTICES = std::numeric_limits<std::int32_t>::max();

}  // namespace

const char* const MALFORMED_CSR_MESSAGE =
    "malformed CSR: indptr must be non-decreasing, start at 0, end at len(indices), and every index "
    "must be in [0, n)";

// An array that fails both tests reports only the contiguity error.
bool check_layout(bool contiguous, bool aligned) {
  if (!contiguous) {
    PyErr_SetString(PyExc_TypeError, "The given array is not contiguous");
  } else if (!aligned) {
    PyErr_SetString(PyExc_TypeError, "The given array is not aligned");
  }
  return contiguous && aligned;
}

bool check_layout(const CsrArgs& csr) {
  return check_layout(csr.indptr.contiguous, csr.indptr.aligned) &&
         check_layout(csr.indices.contiguous, csr.indices.aligned) &&
         check_layout(csr.weights.contiguous, csr.weights.aligned);
}

bool raise_dijkstra_failure(GraphFault fault) {
  switch (fault) {
    case GraphFault::BadWeight:
      PyErr_SetString(PyExc_ValueError, "negative or NaN edge weight encountered; Dijkstra requires weights >= 0");
      return true;
    case GraphFault::MalformedCsr:
      PyErr_SetString(PyExc_ValueError, MALFORMED_CSR_MESSAGE);
      return true;
    case GraphFault::None:
      break;
  }
  return false;
}

void raise_source_out_of_range(std::int64_t source, std::uint64_t n) {
  PyErr_Format(PyExc_IndexError, "source %lld is out of range for graph with %llu vertices",
               static_cast<long long>(source), static_cast<unsigned long long>(n));
}

// Any error other than SourceOutOfRange gets the weight message, so a new BmsspError value would
// need its own branch here.
void raise_bmssp_error(BmsspError error, std::int64_t source, std::uint64_t n) {
  if (error == BmsspError::SourceOutOfRange) {
    raise_source_out_of_range(source, n);
  } else {
    PyErr_SetString(PyExc_ValueError, "edge weight must be finite and >= 0");
  }
}

std::optional<std::uint64_t> check_shape_and_source(const CsrArgs& csr, std::optional<std::int64_t> source) {
  const auto& indptr = csr.indptr;
  const std::size_t num_indices = csr.indices.size;
  const std::size_t num_weights = csr.weights.size;
  if (indptr.size == 0) {
    PyErr_SetString(PyExc_ValueError, "indptr must have length n + 1 (got empty array)");
    return std::nullopt;
  }
  const std::uint64_t n = indptr.size - 1;
  if (n > MAX_VERTICES) {  // vertex ids, predecessors among them, are int32
    PyErr_Format(PyExc_ValueError, "graph with %llu vertices is too large; at most %llu vertices are supported",
                 static_cast<unsigned long long>(n), static_cast<unsigned long long>(MAX_VERTICES));
    return std::nullopt;
  }
  if (source && (*source < 0 || static_cast<std::uint64_t>(*source) >= n)) {
    raise_source_out_of_range(*source, n);
    return std::nullopt;
  }
  if (num_indices != num_weights) {
    PyErr_SetString(PyExc_ValueError, "indices and weights must have the same length");
    return std::nullopt;
  }
  if (indptr.data[n] != static_cast<std::int64_t>(num_indices)) {
    PyErr_SetString(PyExc_ValueError, "indptr[-1] must equal len(indices)");
    return std::nullopt;
  }
  return n;
}

CsrView csr_view(const CsrArgs& csr) { return {csr.indptr.span(), csr.indices.span(), csr.weights.span()}; }

bool check_structure(const GraphCheck& check) {
  if (!check.structure_ok) PyErr_SetString(PyExc_ValueError, MALFORMED_CSR_MESSAGE);
  return check.structure_ok;
}

// The pointer refers into `check`, which must outlive its use.
const ValidGraph* bmssp_graph(const GraphCheck& check) {
  return check.graph && check.graph->finite() ? &*check.graph : nullptr;
}

}  // namespace qv::py
