#pragma once
// Checks that run with the interpreter lock held, before any computation.

#include <cstdint>
#include <optional>

#include "common/csr_graph.hpp"
#include "lib/arguments.hpp"

namespace qv::py {

extern const char* const MALFORMED_CSR_MESSAGE;

// TypeError "The given array is not contiguous" unless `array` is C- or
// Fortran-contiguous.
bool check_contiguous(bool contiguous);

// Sets IndexError "source {} is out of range for graph with {} vertices".
void raise_source_out_of_range(std::int64_t source, std::uint64_t n);

// S1 empty indptr, S2 source range, S3 indices/weights lengths, S4 last
// offset = m, in this order; yields n. `source` empty skips S2.
std::optional<std::uint64_t> check_shape_and_source(const ArrayArg<std::int64_t>& indptr,
                                                    std::size_t num_indices, std::size_t num_weights,
                                                    std::optional<std::int64_t> source);

// The borrowed view of three converted arrays.
CsrView csr_view(const ArrayArg<std::int64_t>& indptr, const ArrayArg<std::int32_t>& indices,
                 const ArrayArg<double>& weights);

// Copies the graph after the structure check; ValueError with the
// malformed-CSR message on the first violation.
std::optional<CsrGraph> copy_checked_graph(const CsrView& view, std::uint64_t n);

}  // namespace qv::py
