#pragma once
// Checks that run with the interpreter lock held, before any computation.

#include <cstdint>
#include <optional>

#include "engine/bmssp.hpp"
#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "lib/arguments.hpp"

namespace qv::py {

extern const char* const MALFORMED_CSR_MESSAGE;

// TypeError "The given array is not contiguous" unless the array is C- or
// Fortran-contiguous, then "The given array is not aligned" unless its
// elements are aligned for their type (reading them otherwise is undefined).
bool check_layout(bool contiguous, bool aligned);

// The single-source BMSSP failures: IndexError for the source, ValueError
// "edge weight must be finite and >= 0" for a weight.
void raise_bmssp_error(BmsspError error, std::int64_t source, std::uint64_t n);

// The ValueError of a graph fault in the Dijkstra order ("negative or NaN
// edge weight encountered; Dijkstra requires weights >= 0" or the
// malformed-CSR message); false, with nothing set, for None.
bool raise_dijkstra_failure(GraphFault fault);

// The layout check of indptr, indices, weights, in this order.
bool check_layout(const CsrArgs& csr);

// Sets IndexError "source {} is out of range for graph with {} vertices".
void raise_source_out_of_range(std::int64_t source, std::uint64_t n);

// S1 empty indptr, then n within int32 vertex ids, S2 source range, S3
// indices/weights lengths, S4 last offset = m, in this order; yields n.
// Without `source` S2 is skipped.
std::optional<std::uint64_t> check_shape_and_source(const CsrArgs& csr, std::optional<std::int64_t> source);

// The borrowed view of the converted arrays.
CsrView csr_view(const CsrArgs& csr);

// ValueError with the malformed-CSR message unless the offsets and heads
// passed (BMSSP reports the structure before any weight); false then.
bool check_structure(const GraphCheck& check);

// The graph BMSSP may run on: checked, and no weight +inf; else null.
const ValidGraph* bmssp_graph(const GraphCheck& check);

}  // namespace qv::py
