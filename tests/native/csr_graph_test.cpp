// check_graph on a table of structures and weights: the fault in the order
// of the Dijkstra routines, the structure alone for BMSSP, and the graph.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/csr_graph.hpp"
#include "common/valid_graph.hpp"
#include "dijkstra/dijkstra.hpp"

namespace qv {
namespace {

// One row of the table: a graph in CSR form and what check_graph must say about it. The row has no
// node count, because n follows from indptr, which holds n + 1 offsets.
struct Case {
  const char* name;
  std::vector<std::int64_t> indptr;
  std::vector<std::int32_t> indices;
  std::vector<double> weights;
  // Judged on offsets and heads alone, whatever the weights are, so it can be true beside a
  // BadWeight fault, as in the "nan weight" row.
  bool valid_structure;
  GraphFault fault;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Several rows hold two faults and fix which one is reported. In "weight before index" edge 0 has
// both head 5 and weight -1.0, and the weight is named. In "earlier index wins" head 2 at edge 1
// is out of range for n = 2 and comes before the NaN at edge 3. In "offsets before edges" the drop
// from 2 to 1 is named although edge 0 already has a negative weight.
const Case CASES[] = {
    {"path", {0, 1, 2, 2}, {1, 2}, {1.0, 2.0}, true, GraphFault::None},
    {"no edges", {0, 0}, {}, {}, true, GraphFault::None},
    {"self loop and parallel", {0, 3, 3}, {0, 1, 1}, {0.0, 2.0, 1.0}, true, GraphFault::None},
    {"inf and negative zero", {0, 2, 2}, {1, 1}, {INF, -0.0}, true, GraphFault::None},
    {"first offset not zero", {1, 1}, {0}, {1.0}, false, GraphFault::MalformedCsr},
    {"decreasing offset", {0, 2, 1, 2}, {0, 1}, {1.0, 1.0}, false, GraphFault::MalformedCsr},
    {"offset above m", {0, 3, 2}, {0, 1}, {1.0, 1.0}, false, GraphFault::MalformedCsr},
    {"index equal to n", {0, 1, 2}, {0, 2}, {1.0, 1.0}, false, GraphFault::MalformedCsr},
    {"negative index", {0, 1, 2}, {0, -1}, {1.0, 1.0}, false, GraphFault::MalformedCsr},
    {"weight before index", {0, 2, 2}, {5, 0}, {-1.0, 1.0}, false, GraphFault::BadWeight},
    {"earlier index wins", {0, 4, 4}, {0, 2, 0, 0}, {1.0, 1.0, 1.0, NaN}, false, GraphFault::MalformedCsr},
    {"nan weight", {0, 1, 1}, {1}, {NaN}, true, GraphFault::BadWeight},
    {"offsets before edges", {0, 2, 1, 2}, {0, 1}, {-1.0, 1.0}, false, GraphFault::MalformedCsr},
};

class Structure : public ::testing::TestWithParam<Case> {};

TEST_P(Structure, CheckReportsTheFirstFault) {
  const Case& c = GetParam();
  const CsrView view{c.indptr, c.indices, c.weights};
  // Every row has at least two offsets, so this cannot wrap below zero; {0, 0} gives n = 1.
  const std::uint64_t n = c.indptr.size() - 1;
  const GraphCheck check = check_graph(view, n);
  EXPECT_EQ(check.fault, c.fault);
  EXPECT_EQ(check.structure_ok, c.valid_structure);
  ASSERT_EQ(check.graph.has_value(), c.fault == GraphFault::None);
  // The copy holds the same bits and checks the same.
  const CsrGraph copy = CsrGraph::copy_of(view, n);
  const GraphCheck of_copy = check_graph(copy.view(), n);
  EXPECT_EQ(of_copy.fault, c.fault);
  EXPECT_EQ(of_copy.structure_ok, c.valid_structure);
  // Faulty rows leave only here, after the copy was checked, so copy_of must also carry malformed
  // offsets and heads through unchanged.
  if (!check.graph) return;
  const ValidGraph& graph = *check.graph;
  EXPECT_EQ(graph.n, n);
  EXPECT_EQ(graph.indptr.data(), c.indptr.data());  // a view, not a copy
  ASSERT_EQ(graph.num_edges(), c.indices.size());
  for (std::size_t e = 0; e < c.indices.size(); ++e) {
    // Heads of a valid graph lie in [0, n), so the cast to unsigned changes no value.
    EXPECT_EQ(graph.indices[e], static_cast<std::uint32_t>(c.indices[e]));
    EXPECT_EQ(copy.indices[e], static_cast<std::uint32_t>(c.indices[e]));
    // -0.0 == 0.0 holds, so only the sign bit shows whether the copy kept the -0.0 of edge 1 in
    // "inf and negative zero".
    EXPECT_EQ(std::signbit(copy.weights[e]), std::signbit(c.weights[e]));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Structure, ::testing::ValuesIn(CASES), [](const auto& test) {
  std::string name = test.param.name;
  for (char& ch : name) {
    // GoogleTest accepts only letters, digits and underscores in parameter names, so "no edges"
    // becomes "no_edges". The cast is needed because isalnum is undefined for negative char
    // values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(CheckGraph, WeightRangeAndFiniteness) {
  const std::vector<std::int64_t> indptr{0, 3, 3};
  const std::vector<std::int32_t> indices{1, 1, 0};
  const std::vector<double> with_inf{INF, 0.5, 3.0};
  const GraphCheck a = check_graph({indptr, indices, with_inf}, 2);
  ASSERT_TRUE(a.graph);
  EXPECT_EQ(a.graph->weight_range().min, 0.5);
  EXPECT_EQ(a.graph->weight_range().max, 3.0);
  // The infinite weight is left out of the range, whose maximum stays 3.0, and shows only here.
  EXPECT_FALSE(a.graph->finite());
  const std::vector<double> finite{-0.0, 2.0, 1.0};
  const GraphCheck b = check_graph({indptr, indices, finite}, 2);
  ASSERT_TRUE(b.graph);
  // This comparison accepts a minimum of either zero sign.
  EXPECT_EQ(b.graph->weight_range().min, 0.0);
  EXPECT_EQ(b.graph->weight_range().max, 2.0);
  EXPECT_TRUE(b.graph->finite());
}

// A bad weight in one block and a bad head in a later one: the weight wins
// for Dijkstra, the head still makes the structure malformed for BMSSP.
TEST(CheckGraph, StructureSeenPastTheFirstBadWeight) {
  const std::size_t m = 5000;
  std::vector<std::int64_t> indptr{0, static_cast<std::int64_t>(m), static_cast<std::int64_t>(m)};
  std::vector<std::int32_t> indices(m, 1);
  std::vector<double> weights(m, 1.0);
  weights[10] = -1.0;
  // With n = 2 the head 2 is the first value out of range. It sits far behind the bad weight at
  // edge 10, so a check that stopped at the first fault would miss it.
  indices[4000] = 2;
  const GraphCheck check = check_graph({indptr, indices, weights}, 2);
  EXPECT_EQ(check.fault, GraphFault::BadWeight);
  EXPECT_FALSE(check.structure_ok);
  // Head 0 is in range again while weights[10] stays negative: the fault must not change, and only
  // structure_ok flips.
  indices[4000] = 0;
  const GraphCheck heads_fine = check_graph({indptr, indices, weights}, 2);
  EXPECT_EQ(heads_fine.fault, GraphFault::BadWeight);
  EXPECT_TRUE(heads_fine.structure_ok);
}

TEST(Dijkstra, WorkspaceIsReusable) {
  const std::vector<std::int64_t> indptr{0, 2, 3, 3};
  const std::vector<std::int32_t> indices{1, 2, 2};
  const std::vector<double> weights{1.0, 5.0, 1.0};
  const GraphCheck check = check_graph({indptr, indices, weights}, 3);
  ASSERT_TRUE(check.graph);
  DijkstraWorkspace workspace;
  for (int round = 0; round < 3; ++round) {
    std::vector<double> dist(3);
    std::vector<std::int32_t> pred(3);
    // Node 2 is first reachable at 5.0 directly and then at 1.0 + 1.0 = 2.0 through node 1, so its
    // predecessor is 1. The output vectors are new in each round; only the workspace carries over.
    dijkstra_into(*check.graph, 0, dist, pred, workspace);
    EXPECT_EQ(dist, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(pred, (std::vector<std::int32_t>{-1, 0, 1}));
    // The next round gets the same workspace, so no entry may be left in it.
    EXPECT_TRUE(workspace.heap.empty());
  }
}

}  // namespace
}  // namespace qv
