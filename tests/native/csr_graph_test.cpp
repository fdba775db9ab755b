// The copying structure check of the boundary and the Dijkstra routine's own
// validation, on the same table of structures.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "common/csr_graph.hpp"
#include "dijkstra/dijkstra.hpp"

namespace qv {
namespace {

struct Case {
  const char* name;
  std::vector<std::int64_t> indptr;
  std::vector<std::int32_t> indices;
  std::vector<double> weights;
  bool valid_structure;
  DijkstraOutcome dijkstra;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

const Case CASES[] = {
    {"path", {0, 1, 2, 2}, {1, 2}, {1.0, 2.0}, true, DijkstraOutcome::Finished},
    {"no edges", {0, 0}, {}, {}, true, DijkstraOutcome::Finished},
    {"self loop and parallel", {0, 3, 3}, {0, 1, 1}, {0.0, 2.0, 1.0}, true, DijkstraOutcome::Finished},
    {"inf and negative zero", {0, 2, 2}, {1, 1}, {INF, -0.0}, true, DijkstraOutcome::Finished},
    {"first offset not zero", {1, 1}, {0}, {1.0}, false, DijkstraOutcome::MalformedCsr},
    {"decreasing offset", {0, 2, 1, 2}, {0, 1}, {1.0, 1.0}, false, DijkstraOutcome::MalformedCsr},
    {"offset above m", {0, 3, 2}, {0, 1}, {1.0, 1.0}, false, DijkstraOutcome::MalformedCsr},
    {"index equal to n", {0, 1, 2}, {0, 2}, {1.0, 1.0}, false, DijkstraOutcome::MalformedCsr},
    {"negative index", {0, 1, 2}, {0, -1}, {1.0, 1.0}, false, DijkstraOutcome::MalformedCsr},
    {"weight before index", {0, 2, 2}, {5, 0}, {-1.0, 1.0}, false, DijkstraOutcome::BadWeight},
    {"earlier index wins", {0, 4, 4}, {0, 2, 0, 0}, {1.0, 1.0, 1.0, NaN}, false, DijkstraOutcome::MalformedCsr},
    {"nan weight", {0, 1, 1}, {1}, {NaN}, true, DijkstraOutcome::BadWeight},
    {"offsets before edges", {0, 2, 1, 2}, {0, 1}, {-1.0, 1.0}, false, DijkstraOutcome::MalformedCsr},
};

class Structure : public ::testing::TestWithParam<Case> {};

TEST_P(Structure, CopyAndDijkstraAgree) {
  const Case& c = GetParam();
  const CsrView view{c.indptr, c.indices, c.weights};
  const std::uint64_t n = c.indptr.size() - 1;
  const auto graph = CsrGraph::from_arrays(view, n);
  ASSERT_EQ(graph.has_value(), c.valid_structure);
  if (graph) {
    EXPECT_EQ(graph->n, n);
    EXPECT_EQ(std::vector<std::int64_t>(graph->indptr.begin(), graph->indptr.end()), c.indptr);
    ASSERT_EQ(graph->indices.size(), c.indices.size());
    for (std::size_t e = 0; e < c.indices.size(); ++e) {
      EXPECT_EQ(graph->indices[e], static_cast<std::uint32_t>(c.indices[e]));
      EXPECT_EQ(std::signbit(graph->weights[e]), std::signbit(c.weights[e]));
    }
  }
  std::vector<double> dist(n, 42.0);
  std::vector<std::int32_t> pred(n, 42);
  DijkstraWorkspace workspace;
  EXPECT_EQ(dijkstra_into(view, 0, dist, pred, workspace), c.dijkstra);
  if (c.dijkstra != DijkstraOutcome::Finished) {
    EXPECT_EQ(dist, std::vector<double>(n, 42.0));  // outputs untouched on failure
    EXPECT_EQ(pred, std::vector<std::int32_t>(n, 42));
  }
  EXPECT_TRUE(workspace.heap.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Structure, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Dijkstra, WorkspaceIsReusable) {
  const std::vector<std::int64_t> indptr{0, 2, 3, 3};
  const std::vector<std::int32_t> indices{1, 2, 2};
  const std::vector<double> weights{1.0, 5.0, 1.0};
  DijkstraWorkspace workspace;
  for (int round = 0; round < 3; ++round) {
    std::vector<double> dist(3);
    std::vector<std::int32_t> pred(3);
    ASSERT_EQ(dijkstra_into({indptr, indices, weights}, 0, dist, pred, workspace), DijkstraOutcome::Finished);
    EXPECT_EQ(dist, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(pred, (std::vector<std::int32_t>{-1, 0, 1}));
  }
}

}  // namespace
}  // namespace qv
