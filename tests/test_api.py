"""shortest_paths on scipy.sparse matrices, networkx graphs and array tuples: the same
answers as the raw-array calls, no needless copies, and the layer's own errors."""

import subprocess
import sys
import textwrap

import networkx as nx
import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.csgraph

import quorvandelix
from quorvandelix import _quorvandelix as native
from quorvandelix import shortest_paths
from quorvandelix.api import MAX_VERTICES, as_csr_arrays

from conftest import assert_shortest_path_tree, csr, random_csr

I64, I32, F64 = np.int64, np.int32, np.float64
INF, NAN = np.inf, np.nan
HAS_VARIANTS = hasattr(native, "bmssp_variant")
needs_variants = pytest.mark.skipif(not HAS_VARIANTS, reason="native bmssp_variant not built yet")


def bits(array):
    return array.view(np.uint64 if array.dtype.itemsize == 8 else np.uint32)


def assert_same(result, expected):
    """Bit-identical distances (so -0.0 != 0.0) and equal predecessors, with dtypes and shapes."""
    (dist, pred), (want_dist, want_pred) = result, expected
    assert (dist.dtype, pred.dtype, dist.shape, pred.shape) == (F64, I32, want_dist.shape, want_pred.shape)
    np.testing.assert_array_equal(bits(dist), bits(want_dist))
    np.testing.assert_array_equal(pred, want_pred)


def raw_of_sparse(matrix):
    """The raw arrays a sparse matrix stands for, built independently of the package:
    one edge per entry its COO form lists, rows grouped stably."""
    coo = matrix.tocoo()
    n = matrix.shape[0]
    return csr(n, zip(coo.row.tolist(), coo.col.tolist(), coo.data.astype(F64).tolist()))


def multigraph_with_ties(seed, n=60, m=300):
    """Integer weights (many ties), explicit zeros, self-loops and parallel edges."""
    return random_csr(np.random.default_rng(seed), n, m, integer_weights=True)


# ------------------------------------------------------------------------ scipy.sparse


def csr_of(graph, cls=sp.csr_array):
    indptr, indices, weights = graph
    n = len(indptr) - 1
    return cls((weights, indices, indptr), shape=(n, n))


def coo_shuffled(graph, cls=sp.coo_array, seed=0):
    """The graph's entries in a shuffled order, duplicates and zeros kept."""
    indptr, indices, weights = graph
    n = len(indptr) - 1
    rows = np.repeat(np.arange(n), np.diff(indptr))
    order = np.random.default_rng(seed).permutation(len(indices))
    return cls((weights[order], (rows[order], indices[order])), shape=(n, n))


SPARSE_BUILDERS = {
    "csr_array": lambda g: csr_of(g),
    "csr_matrix": lambda g: csr_of(g, sp.csr_matrix),
    # Read as CSC, the arrays describe the transposed graph, duplicates included.
    "csc_array": lambda g: csr_of(g, sp.csc_array),
    "csc_matrix": lambda g: csr_of(g, sp.csc_matrix),
    "coo_array": lambda g: coo_shuffled(g),
    "coo_matrix": lambda g: coo_shuffled(g, sp.coo_matrix, seed=1),
    "csr with int64 indices": lambda g: csr_of((g[0], g[1].astype(I64), g[2])),
    "csr of float32": lambda g: csr_of((g[0], g[1], g[2].astype(np.float32))),
    "coo of int8": lambda g: coo_shuffled((g[0], g[1], g[2].astype(np.int8))),
    "bsr": lambda g: csr_of(g).tobsr(blocksize=(3, 3)),
    "lil": lambda g: csr_of(g).tolil(),
    "dok": lambda g: csr_of(g).todok(),
    "csr with permuted rows": lambda g: csr_of(g)[np.random.default_rng(2).permutation(len(g[0]) - 1)],
}


@pytest.mark.parametrize("seed", [0, 1])
@pytest.mark.parametrize("kind", SPARSE_BUILDERS)
def test_sparse_formats_give_the_raw_array_answer(kind, seed):
    graph = multigraph_with_ties(seed)
    matrix = SPARSE_BUILDERS[kind](graph)
    raw = raw_of_sparse(matrix)
    n = len(raw[0]) - 1
    assert len(raw[1]) == matrix.nnz  # every stored entry is an edge
    sources = [0, n - 1, 7, 0]
    assert_same(shortest_paths(matrix, 7), native.dijkstra(*raw, 7))
    assert_same(shortest_paths(matrix, sources), quorvandelix.dijkstra_multisource(*raw, np.array(sources)))
    assert_same(shortest_paths(matrix, 5, method="bmssp", seed=3), native.bmssp(*raw, 5, 3))


def test_coo_duplicates_are_parallel_edges_and_zeros_are_edges():
    # 0 -> 1 stored three times (5, 2, 7) and 1 -> 2 once as an explicit zero.
    matrix = sp.coo_array(([5.0, 0.0, 2.0, 7.0], ([0, 1, 0, 0], [1, 2, 1, 1])), shape=(3, 3))
    indptr, indices, weights = as_csr_arrays(matrix)
    np.testing.assert_array_equal(indptr, [0, 3, 4, 4])
    np.testing.assert_array_equal(indices, [1, 1, 1, 2])
    np.testing.assert_array_equal(weights, [5.0, 2.0, 7.0, 0.0])  # stored order within a row
    dist, pred = shortest_paths(matrix, 0)
    np.testing.assert_array_equal(dist, [0.0, 2.0, 2.0])  # summed, 0 -> 1 would weigh 14
    np.testing.assert_array_equal(pred, [-1, 0, 1])


def test_dia_stored_values_are_edges_and_padding_is_not():
    # Offset 1 puts data[0, j] at (j - 1, j); offset -1 puts data[1, j] at (j + 1, j).
    # data[0, 0] and data[1, 3] lie outside the matrix; data[0, 2] is an explicit zero.
    data = np.array([[-9.0, 1.0, 0.0, 3.0], [4.0, 5.0, 6.0, -9.0]])
    matrix = sp.dia_array((data, [1, -1]), shape=(4, 4))
    raw = csr(4, [(0, 1, 1.0), (1, 2, 0.0), (2, 3, 3.0), (1, 0, 4.0), (2, 1, 5.0), (3, 2, 6.0)])
    for got, want in zip(as_csr_arrays(matrix), raw):
        np.testing.assert_array_equal(got, want)
        assert got.dtype == want.dtype
    assert_same(shortest_paths(matrix, [0, 3]), quorvandelix.dijkstra_multisource(*raw, np.array([0, 3])))


def test_scipy_csgraph_agrees(rng):
    # scipy's dijkstra also reads explicit zeros as edges and parallel entries as alternatives.
    graph = random_csr(rng, 300, 1500)
    matrix = csr_of(graph)
    sources = [0, 17, 299]
    ours = shortest_paths(matrix, sources, return_predecessors=False)
    np.testing.assert_array_equal(ours, scipy.sparse.csgraph.dijkstra(matrix, indices=sources))


@pytest.mark.parametrize("index_dtype", [I32, I64])
def test_sparse_csr_arrays_are_used_without_copying(index_dtype):
    # scipy keeps indptr and indices in one dtype, so one of the two must be converted.
    graph = multigraph_with_ties(3)
    matrix = csr_of((graph[0].astype(index_dtype), graph[1].astype(index_dtype), graph[2]))
    assert matrix.indptr.dtype == matrix.indices.dtype == index_dtype
    indptr, indices, weights = as_csr_arrays(matrix)
    assert weights is matrix.data
    if index_dtype == I32:
        assert indices is matrix.indices and not np.shares_memory(indptr, matrix.indptr)
    else:
        assert indptr is matrix.indptr and not np.shares_memory(indices, matrix.indices)
    for got, want in zip((indptr, indices, weights), graph):
        np.testing.assert_array_equal(got, want)
        assert got.dtype == want.dtype


# ------------------------------------------------------------------------------ tuples


def strided(array):
    doubled = np.repeat(array, 2)
    return doubled[::2]


TUPLE_VARIANTS = {
    "exact dtypes": lambda p, i, w: (p, i, w),
    "int32 indptr, int64 indices, float32 weights": lambda p, i, w: (p.astype(I32), i.astype(I64), w.astype(np.float32)),
    "unsigned ids, integer weights": lambda p, i, w: (p.astype(np.uint32), i.astype(np.uint16), w.astype(np.uint8)),
    "big-endian": lambda p, i, w: (p.astype(">i8"), i.astype(">i4"), w.astype(">f8")),
    "strided views": lambda p, i, w: (strided(p), strided(i), strided(w)),
    "lists": lambda p, i, w: (p.tolist(), i.tolist(), w.tolist()),
    "bool weights": lambda p, i, w: (p, i, w > 1),
}


@pytest.mark.parametrize("variant", TUPLE_VARIANTS)
def test_tuples_of_any_integer_and_real_dtypes(variant):
    graph = multigraph_with_ties(4)
    given = TUPLE_VARIANTS[variant](*graph)
    expected_weights = np.asarray(given[2]).astype(F64)
    raw = (graph[0], graph[1], expected_weights)
    assert_same(shortest_paths(given, 3), native.dijkstra(*raw, 3))
    assert_same(shortest_paths(given, [3, 1], method="bmssp"), quorvandelix.bmssp_multisource(*raw, np.array([3, 1])))


def test_csr_room_past_the_last_offset_is_no_edge():
    # scipy lets indices and data run past indptr[-1]; only the first indptr[-1] are edges
    m = sp.csr_array((np.array([1.0, 2.0]), np.array([1, 0], dtype=I32), np.array([0, 1, 2], dtype=I32)), shape=(2, 2))
    m.indices = np.array([1, 0, 0], dtype=I32)
    m.data = np.array([1.0, 2.0, 9.0])
    dist, pred = shortest_paths(m, 0)
    assert dist.tolist() == [0.0, 1.0] and pred.tolist() == [-1, 0]


def test_a_tuple_of_lists_without_edges():
    dist, pred = shortest_paths(([0, 0, 0], [], []), 1)
    assert dist.tolist() == [INF, 0.0] and pred.tolist() == [-1, -1]


def test_exact_tuples_reach_the_native_functions_uncopied(monkeypatch):
    graph = multigraph_with_ties(5)
    seen = []
    for name in ("dijkstra", "bmssp", "dijkstra_multisource", "bmssp_multisource"):
        original = getattr(native, name)

        def spy(*args, _original=original, **kwargs):
            seen.append(args[:3])
            return _original(*args, **kwargs)

        monkeypatch.setattr(native, name, spy)
    for method in ("dijkstra", "bmssp"):
        shortest_paths(graph, 0, method=method)
        shortest_paths(graph, [0, 1], method=method)
    assert len(seen) == 4
    for arrays in seen:
        assert all(got is given for got, given in zip(arrays, graph))


def test_as_csr_arrays_copies_only_what_needs_converting():
    indptr, indices, weights = multigraph_with_ties(6)
    got = as_csr_arrays((indptr, indices.astype(I64), weights))
    assert got[0] is indptr and got[2] is weights
    assert got[1].dtype == I32 and not np.shares_memory(got[1], indices)


# ---------------------------------------------------------------------------- networkx


def edge_list_graph(cls, edges, nodes=()):
    graph = cls()
    graph.add_nodes_from(nodes)
    for u, v, attrs in edges:
        graph.add_edge(u, v, **attrs)
    return graph


# Node order: "c", "a", "b", "d" (added first), then "e"; "d" has no edges.
NX_NODES = ["c", "a", "b", "d"]
NX_EDGES = [
    ("a", "b", {"weight": 2.0}),
    ("b", "c", {"weight": 0.5, "cost": 9}),
    ("a", "c", {"weight": 3}),  # an int weight
    ("c", "e", {"cost": 1.5}),  # no "weight": 1.0
    ("e", "e", {"weight": 0.0}),
]
C, A, B, D, E = range(5)


@pytest.mark.parametrize(
    "cls, weight, edges",
    [
        (nx.DiGraph, "weight", [(A, B, 2.0), (B, C, 0.5), (A, C, 3.0), (C, E, 1.0), (E, E, 0.0)]),
        (nx.DiGraph, "cost", [(A, B, 1.0), (B, C, 9.0), (A, C, 1.0), (C, E, 1.5), (E, E, 1.0)]),
        (nx.DiGraph, None, [(A, B, 1.0), (B, C, 1.0), (A, C, 1.0), (C, E, 1.0), (E, E, 1.0)]),
        # Undirected: both ways, in the order of each node's adjacency; a self-loop once.
        (
            nx.Graph, "weight",
            [(C, B, 0.5), (C, A, 3.0), (C, E, 1.0), (A, B, 2.0), (A, C, 3.0), (B, A, 2.0), (B, C, 0.5),
             (E, C, 1.0), (E, E, 0.0)],
        ),
    ],
)
def test_networkx_graphs_give_the_raw_array_answer(cls, weight, edges):
    graph = edge_list_graph(cls, NX_EDGES, NX_NODES)
    assert list(graph) == ["c", "a", "b", "d", "e"]
    raw = csr(5, edges)
    for got, want in zip(as_csr_arrays(graph, weight=weight), raw):
        np.testing.assert_array_equal(got, want)
        assert got.dtype == want.dtype
    for label, vertex in (("a", A), ("e", E), ("d", D)):
        assert_same(shortest_paths(graph, label, weight=weight), native.dijkstra(*raw, vertex))
    labels = np.array(["b", "a", "b"])  # an array of labels works as well as a list
    assert_same(
        shortest_paths(graph, labels, method="bmssp", seed=2, weight=weight),
        quorvandelix.bmssp_multisource(*raw, np.array([B, A, B]), 2),
    )


def test_networkx_multigraph_keeps_every_edge():
    graph = nx.MultiDiGraph()
    graph.add_edge(0, 1, weight=5.0)
    graph.add_edge(0, 1, weight=2.0)
    graph.add_edge(0, 1)  # 1.0 by default
    graph.add_edge(1, 0, weight=0.25)
    indptr, indices, weights = as_csr_arrays(graph)
    np.testing.assert_array_equal(indptr, [0, 3, 4])
    np.testing.assert_array_equal(weights, [5.0, 2.0, 1.0, 0.25])
    np.testing.assert_array_equal(shortest_paths(graph, 0)[0], [0.0, 1.0])
    undirected = nx.MultiGraph()
    undirected.add_edge(0, 1, weight=5.0)
    undirected.add_edge(1, 0, weight=0.25)
    indptr, indices, weights = as_csr_arrays(undirected)
    np.testing.assert_array_equal(indptr, [0, 2, 4])
    np.testing.assert_array_equal(weights, [5.0, 0.25, 5.0, 0.25])
    np.testing.assert_array_equal(shortest_paths(undirected, 1)[0], [0.25, 0.0])


def test_networkx_tuple_labels_and_integer_labels_out_of_order():
    grid = nx.grid_2d_graph(3, 4)  # nodes are (row, col) tuples
    dist = shortest_paths(grid, (1, 2), return_predecessors=False)  # one source, not two
    assert dist.shape == (12,)
    assert dict(zip(grid, dist)) == nx.single_source_shortest_path_length(grid, (1, 2))
    assert shortest_paths(grid, [(0, 0), (2, 3)])[0].shape == (2, 12)
    # Integer labels are labels, not positions.
    graph = nx.DiGraph([(10, 20), (20, 0)])
    dist, pred = shortest_paths(graph, 10)
    np.testing.assert_array_equal(dist, [0.0, 1.0, 2.0])
    np.testing.assert_array_equal(pred, [-1, 0, 1])
    np.testing.assert_array_equal(shortest_paths(graph, 0)[0], [INF, INF, 0.0])
    np.testing.assert_array_equal(shortest_paths(graph, np.array(0))[0], [INF, INF, 0.0])


def test_networkx_agrees_with_its_own_dijkstra(rng):
    graph = nx.gnm_random_graph(200, 600, seed=7)
    for u, v in graph.edges:
        graph.edges[u, v]["w"] = float(rng.integers(0, 10))
    nodes = list(graph)
    dist, pred = shortest_paths(graph, 5, weight="w")
    want = nx.single_source_dijkstra_path_length(graph, 5, weight="w")
    assert {nodes[i]: d for i, d in enumerate(dist.tolist()) if d < INF} == want
    assert_shortest_path_tree(*as_csr_arrays(graph, weight="w"), nodes.index(5), dist, pred)


# ---------------------------------------------------------------------- sources, methods


@pytest.mark.parametrize("source", [2, np.int64(2), np.uint8(2), np.array(2)])
def test_integer_like_source_gives_one_row(source):
    graph = multigraph_with_ties(7)
    assert_same(shortest_paths(graph, source), native.dijkstra(*graph, int(source)))


@pytest.mark.parametrize(
    "sources",
    [[4, 0, 4], (4, 0, 4), np.array([4, 0, 4], dtype=np.uint16), range(4, -1, -4), np.array([4, 9, 0, 9, 4])[::2]],
)
def test_sequences_of_sources_give_rows(sources):
    graph = multigraph_with_ties(8)
    ids = np.array(list(sources), dtype=I64)
    assert_same(shortest_paths(graph, sources), quorvandelix.dijkstra_multisource(*graph, ids))


@pytest.mark.parametrize("sources", [np.array([0, 5], dtype=object), [np.int64(0), 5], (0, np.uint64(5))])
def test_integer_objects_are_sources(sources):
    graph = multigraph_with_ties(9)
    assert_same(shortest_paths(graph, sources), shortest_paths(graph, [0, 5]))
    assert_same(shortest_paths(graph, 0, targets=sources), shortest_paths(graph, 0, targets=[0, 5]))


@pytest.mark.parametrize("sources", [[], np.zeros(0, dtype=I32), ()])
def test_no_sources(sources):
    dist, pred = shortest_paths(multigraph_with_ties(9), sources)
    assert dist.shape == pred.shape == (0, 60) and (dist.dtype, pred.dtype) == (F64, I32)


def test_return_predecessors_false():
    graph = multigraph_with_ties(10)
    for sources in (3, [3, 4]):
        for method in ("dijkstra", "bmssp"):
            full = shortest_paths(graph, sources, method=method, seed=5)
            only = shortest_paths(graph, sources, method=method, seed=5, return_predecessors=False)
            assert isinstance(only, np.ndarray)
            np.testing.assert_array_equal(bits(only), bits(full[0]))


@pytest.mark.parametrize("seed", [0, 9, 2**64 - 1])
def test_bmssp_seed_reaches_the_native_functions(seed):
    graph = multigraph_with_ties(11, n=300, m=1500)
    assert_same(shortest_paths(graph, 1, method="bmssp", seed=seed), native.bmssp(*graph, 1, seed))
    sources = np.array([1, 2, 299])
    assert_same(
        shortest_paths(graph, sources, method="bmssp", seed=seed), quorvandelix.bmssp_multisource(*graph, sources, seed)
    )


@needs_variants
@pytest.mark.parametrize("name", ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast", "hybrid:1:4"])
def test_variants_single_and_looped(name):
    graph = multigraph_with_ties(12, n=200, m=900)
    single = native.bmssp_variant(*graph, 3, name, seed=4)
    assert_same(shortest_paths(graph, 3, method=f"variant:{name}", seed=4), single)
    rows = shortest_paths(graph, [3, 0, 3], method=f"variant:{name}", seed=4)
    assert_same((rows[0][0], rows[1][0]), single)
    assert_same((rows[0][2], rows[1][2]), single)
    assert_same((rows[0][1], rows[1][1]), native.bmssp_variant(*graph, 0, name, seed=4))
    empty = shortest_paths(graph, [], method=f"variant:{name}")
    assert empty[0].shape == empty[1].shape == (0, 200)


@needs_variants
def test_variant_errors_come_before_any_row():
    graph = multigraph_with_ties(13)
    with pytest.raises(IndexError, match="^source 60 is out of range for graph with 60 vertices$"):
        shortest_paths(graph, [0, 60], method="variant:fast")
    with pytest.raises(ValueError, match='^unknown bmssp variant "nope"'):
        shortest_paths(graph, [0, 1], method="variant:nope")


# ------------------------------------------------------------------------------ errors


def one_edge(weight):
    return (np.array([0, 1, 1]), np.array([1], dtype=I32), np.array([weight]))


class LargeGraphLike:
    """Looks like a networkx graph with 2**31 nodes; must be refused before listing them."""

    adj = {}

    def is_directed(self):
        return True

    def __len__(self):
        return MAX_VERTICES + 1

    def __iter__(self):
        raise AssertionError("the nodes were listed")


TOO_MANY = f"graph with {MAX_VERTICES + 1} vertices is too large; at most {MAX_VERTICES} vertices are supported"
UNSUPPORTED = (
    "; expected a scipy.sparse array or matrix, a networkx graph or an (indptr, indices, weights) tuple"
)


@pytest.mark.parametrize(
    "graph, sources, kwargs, exception, message",
    [
        ([[0, 1], [1, 0]], 0, {}, TypeError, "unsupported graph type 'list'" + UNSUPPORTED),
        (np.eye(3), 0, {}, TypeError, "unsupported graph type 'ndarray'" + UNSUPPORTED),
        (None, 0, {}, TypeError, "unsupported graph type 'NoneType'" + UNSUPPORTED),
        ((np.array([0]), np.array([], dtype=I32)), 0, {}, TypeError,
         "a graph tuple must be (indptr, indices, weights), got a tuple of length 2"),
        (sp.csr_array((2, 3)), 0, {}, ValueError, "adjacency matrix must be square (got shape (2, 3))"),
        (sp.coo_array((MAX_VERTICES + 1, MAX_VERTICES + 1)), 0, {}, ValueError, TOO_MANY),
        ((np.broadcast_to(I64(0), (MAX_VERTICES + 2,)), np.array([], dtype=I32), np.array([])), 0, {}, ValueError,
         TOO_MANY),
        (LargeGraphLike(), 0, {}, ValueError, TOO_MANY),
        (sp.csr_array(np.array([[0, 1j], [0, 0]])), 0, {}, TypeError,
         "edge weights must be real numbers (got a sparse matrix of complex128)"),
        ((np.array([0, 1, 1]), np.array([1]), np.array([1j])), 0, {}, TypeError,
         "argument 'weights': expected a 1-D array of real numbers, got a 1-D complex128 array"),
        ((np.array([0.0, 1.0, 1.0]), np.array([1]), np.array([1.0])), 0, {}, TypeError,
         "argument 'indptr': expected a 1-D array of integers, got a 1-D float64 array"),
        ((np.array([0, 1, 1]), np.array([[1]]), np.array([1.0])), 0, {}, TypeError,
         "argument 'indices': expected a 1-D array of integers, got a 2-D int64 array"),
        # 2**32 + 1 would pass for vertex 1 if it were cast to int32 without a check.
        ((np.array([0, 1, 1]), np.array([2**32 + 1]), np.array([1.0])), 0, {}, ValueError,
         r"argument 'indices': values must fit in int32 (got values in [4294967297, 4294967297])"),
        (one_edge(-1.5), 0, {}, ValueError,
         "negative or NaN edge weight -1.5 on weights[0]; weights must be >= 0"),
        (one_edge(NAN), 0, {"method": "bmssp"}, ValueError,
         "negative or NaN edge weight nan on weights[0]; weights must be >= 0"),
        (sp.csr_array(np.array([[0, 1, 0], [0, 0, 0], [-2.0, 0, 0]])), [0], {}, ValueError,
         "negative or NaN edge weight -2.0 on edge 2 -> 0; weights must be >= 0"),
        (nx.DiGraph([("x", "y", {"weight": 1}), ("y", "x", {"weight": -1})]), "x", {}, ValueError,
         "negative or NaN edge weight -1.0 on edge 'y' -> 'x'; weights must be >= 0"),
        (nx.DiGraph([("x", "y", {"weight": "3"})]), "x", {}, TypeError,
         "edge 'x' -> 'y' has 'weight' = '3', which is not a real number"),
        (nx.DiGraph([("x", "y", {"weight": None}), ("y", "x")]), "x", {}, TypeError,
         "edge 'x' -> 'y' has 'weight' = None, which is not a real number"),
        (nx.DiGraph([("x", "y")]), "x", {"weight": lambda u, v, d: 1.0}, TypeError,
         "argument 'weight': expected the name of an edge attribute or None, got a callable"),
        (nx.DiGraph([("x", "y")]), "z", {}, IndexError, "source 'z' is not a node of the graph"),
        (nx.DiGraph([("x", "y")]), ["x", "z"], {}, IndexError, "source 'z' is not a node of the graph"),
        (nx.DiGraph([(1, 2)]), 0, {}, IndexError, "source 0 is not a node of the graph"),
        (one_edge(1.0), 2, {}, IndexError, "source 2 is out of range for graph with 2 vertices"),
        (one_edge(1.0), [0, -1], {"method": "bmssp"}, IndexError, "source -1 is out of range for graph with 2 vertices"),
        (one_edge(1.0), np.array([0, 2**64 - 1], dtype=np.uint64), {}, IndexError,
         "source 18446744073709551615 is out of range for graph with 2 vertices"),
        *[
            (one_edge(1.0), source, kwargs, IndexError, f"source {int(source)} is out of range for graph with 2 vertices")
            for source in (2**63, -(2**63) - 1, np.uint64(2**64 - 1))
            for kwargs in ({}, {"method": "bmssp"})
        ],
        (one_edge(1.0), 0, {"target": 2**63}, IndexError, "target 9223372036854775808 is out of range for graph with 2 vertices"),
        # Python ints beyond int64 in a list: the first id out of range, in order, as for one id.
        (one_edge(1.0), [0, 2**70], {}, IndexError, f"source {2**70} is out of range for graph with 2 vertices"),
        (one_edge(1.0), [5, 2**70], {}, IndexError, "source 5 is out of range for graph with 2 vertices"),
        (one_edge(1.0), [np.int64(1), -(2**64)], {}, IndexError,
         f"source {-(2**64)} is out of range for graph with 2 vertices"),
        (one_edge(1.0), np.array([3, 2**64 - 1], dtype=np.uint64), {}, IndexError,
         "source 3 is out of range for graph with 2 vertices"),
        (one_edge(1.0), [0, 2**63], {}, IndexError, f"source {2**63} is out of range for graph with 2 vertices"),
        (one_edge(1.0), (1, 2**64 - 1), {}, IndexError,
         f"source {2**64 - 1} is out of range for graph with 2 vertices"),
        (one_edge(1.0), [0.0, 2**63], {}, TypeError,
         "argument 'sources': expected an int or a 1-D sequence of ints, got 'list'"),
        (one_edge(1.0), [0, 2**70, "1"], {}, TypeError,
         "argument 'sources': expected an int or a 1-D sequence of ints, got 'list'"),
        (one_edge(1.0), 0, {"targets": [1, 2**64]}, IndexError,
         f"target {2**64} is out of range for graph with 2 vertices"),
        # target= is one vertex, and its errors name it.
        (one_edge(1.0), 0, {"target": 1.0}, TypeError, "argument 'target': expected an int, got 'float'"),
        (one_edge(1.0), 0, {"target": [0, 1]}, TypeError, "argument 'target': expected an int, got 'list'"),
        (one_edge(1.0), 0, {"target": np.array([1])}, TypeError,
         "argument 'target': expected an int, got a 1-D int64 array"),
        (one_edge(1.0), 0, {"targets": 1.0}, TypeError,
         "argument 'targets': expected an int or a 1-D sequence of ints, got 'float'"),
        (nx.DiGraph([("x", "y")]), "x", {"target": ["x", "y"]}, IndexError,
         "target ['x', 'y'] is not a node of the graph"),
        (one_edge(1.0), [[0, 1]], {}, TypeError,
         "argument 'sources': expected an int or a 1-D sequence of ints, got 'list'"),
        (one_edge(1.0), np.array([0.0]), {}, TypeError,
         "argument 'sources': expected an int or a 1-D sequence of ints, got a 1-D float64 array"),
        (one_edge(1.0), "0", {}, TypeError, "argument 'sources': expected an int or a 1-D sequence of ints, got 'str'"),
        (one_edge(1.0), 0, {"method": "bfs"}, ValueError,
         "unknown method 'bfs'; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
        (one_edge(1.0), 0, {"method": "variant:"}, ValueError,
         "unknown method 'variant:'; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
        (one_edge(1.0), 0, {"method": "Dijkstra"}, ValueError,
         "unknown method 'Dijkstra'; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
        # Faults only the native module detects keep its messages, also where the arrays are
        # rebuilt before it sees them (both ways, or with unit weights).
        ((np.array([0, 2, 1, 2]), np.array([1, 0]), np.array([1.0, 1.0])), 0, {}, ValueError, "malformed CSR: "),
        *[
            (graph, 0, kwargs, ValueError, message)
            for graph, message in [
                ((np.array([0, 2, 1, 2]), np.array([1, 0]), np.array([1.0, 1.0])), "malformed CSR: "),
                ((np.array([1, 2, 3, 3]), np.array([1, 2]), np.array([1.0, 1.0])), "indptr[-1] must equal len(indices)"),
                ((np.array([0, 1, 2, 2]), np.array([1, 2]), np.array([1.0])),
                 "indices and weights must have the same length"),
            ]
            for kwargs in [
                {"directed": False},
                {"unweighted": True},
                {"unweighted": True, "directed": False},
                {"directed": False, "method": "bmssp"},
            ]
        ],
        (one_edge(INF), 0, {"method": "bmssp"}, ValueError, "edge weight must be finite and >= 0"),
        # With no sources no row runs, yet the graph is checked as with some.
        *[
            ((np.array([0, 2, 3, 3, 4]), np.array([1, 2, 12, 0]), np.ones(4)), [], kwargs, ValueError,
             "malformed CSR: ")
            for kwargs in [{}, {"limit": 1.0}, {"targets": [1]}, {"method": "bmssp"}, {"method": "variant:fast"}]
        ],
    ],
)
def test_errors(graph, sources, kwargs, exception, message):
    with pytest.raises(exception) as info:
        shortest_paths(graph, sources, **kwargs)
    assert type(info.value) is exception
    assert str(info.value).startswith(message)
    assert message.endswith(": ") or str(info.value) == message


def test_package_needs_neither_scipy_nor_networkx():
    code = textwrap.dedent(
        """
        import sys
        import numpy as np
        sys.modules["scipy"] = sys.modules["networkx"] = None  # importing them now fails
        import quorvandelix
        graph = (np.array([0, 1, 1]), np.array([1]), np.array([2.0]))
        dist, pred = quorvandelix.shortest_paths(graph, [0, 1])
        assert dist.tolist() == [[0.0, 2.0], [float("inf"), 0.0]], dist
        try:
            quorvandelix.shortest_paths([1, 2], 0)
        except TypeError as error:
            assert str(error).startswith("unsupported graph type 'list'"), error
        else:
            raise AssertionError("no error")
        """
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
