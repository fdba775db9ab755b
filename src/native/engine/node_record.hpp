#pragma once
// The record of one engine node: its tentative path and, on the
// constant-degree form, its out-edges.

#include <cstdint>
#include <limits>

namespace qv {

// Tentative path of one node.
struct VertexRecord {
  double dhat;
  std::int32_t hops;
  std::int32_t pred;  // predecessor node, -1 for none
};
static_assert(sizeof(VertexRecord) == 16);

// No node: an absent out-edge of a NodeRecord.
inline constexpr std::uint32_t NO_NODE = std::numeric_limits<std::uint32_t>::max();

// A node of the constant-degree form has at most two out-edges, in this
// order: the zero-weight cycle edge to the next port of its block, then the
// copy of an input edge. Both sit beside the node's path in 32 bytes, so the
// edges are implicit and a relaxation reads the tail's record and writes the
// head's, one cache line each. On a plain CSR graph the edge fields are
// unused (NO_NODE).
struct NodeRecord : VertexRecord {
  double copy_weight;
  std::uint32_t copy_head;   // head of the copied input edge, or NO_NODE
  std::uint32_t cycle_next;  // next port of the block, or NO_NODE

  // Replaces the path only; the edges stay.
  NodeRecord& operator=(const VertexRecord& path) {
    static_cast<VertexRecord&>(*this) = path;
    return *this;
  }
};
static_assert(sizeof(NodeRecord) == 32);

}  // namespace qv
