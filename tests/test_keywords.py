"""The scipy and networkx keywords of shortest_paths: directed, unweighted,
limit/cutoff, targets/target, min_only, as_dict and progress, against scipy's
csgraph and networkx."""

import subprocess
import sys
import textwrap

import networkx as nx
import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.csgraph as csgraph

import quorvandelix
from quorvandelix import progress as progress_module
from quorvandelix import reconstruct_path, shortest_paths
from quorvandelix.api import as_csr_arrays
from quorvandelix.csr import csr_both_ways

from conftest import assert_shortest_path_tree, random_csr

I64 = np.int64
INF = np.inf


def bits(array):
    return np.ascontiguousarray(array).view(np.uint8).tobytes()


def scipy_pred(pred):
    return np.where(pred < 0, -1, pred)


def random_matrix(seed, n=150, m=700, integer=False):
    """A sparse matrix with distinct (row, column) pairs, some pairs given both ways
    with different weights."""
    rng = np.random.default_rng(seed)
    pairs = np.unique(rng.integers(0, n, (m, 2)), axis=0)
    pairs = pairs[pairs[:, 0] != pairs[:, 1]]
    weights = rng.integers(1, 6, len(pairs)).astype(float) if integer else rng.random(len(pairs)) * 10 + 0.01
    return sp.csr_array((weights, (pairs[:, 0], pairs[:, 1])), shape=(n, n))


# ------------------------------------------------------------------------- directed


@pytest.mark.parametrize("integer", [False, True])
@pytest.mark.parametrize("seed", range(3))
def test_undirected_matches_scipy(seed, integer):
    matrix = random_matrix(seed, integer=integer)
    sources = [0, 7, 42]
    dist, pred = shortest_paths(matrix, sources, directed=False)
    want_dist, want_pred = csgraph.dijkstra(matrix, indices=sources, directed=False, return_predecessors=True)
    assert bits(dist) == bits(want_dist)
    both = csr_both_ways(*as_csr_arrays(matrix))
    for row, source in enumerate(sources):
        assert_shortest_path_tree(*both, source, dist[row], pred[row])
    if not integer:  # no ties: the same trees as scipy
        assert np.array_equal(pred, scipy_pred(want_pred))


def test_an_arc_given_both_ways_keeps_the_lighter_weight():
    matrix = sp.csr_array(np.array([[0, 5.0, 0], [1.0, 0, 0], [0, 3.0, 0]]))
    assert shortest_paths(matrix, 0, directed=False)[0].tolist() == [0.0, 1.0, 4.0]
    indptr, indices, weights = csr_both_ways(*as_csr_arrays(matrix))
    # row u: u's own arcs, then the reversed arcs by tail; nothing merged
    assert indptr.tolist() == [0, 2, 5, 6]
    assert indices.tolist() == [1, 1, 0, 0, 2, 1]
    assert weights.tolist() == [5.0, 1.0, 1.0, 5.0, 3.0, 3.0]


def test_a_self_loop_is_kept_both_ways():
    # Its reversed copy counts in the vertex's degree, as every arc's does.
    indptr, indices, weights = csr_both_ways(np.array([0, 2, 3, 3]), np.array([0, 1, 2], dtype=np.int32),
                                             np.array([0.0, 1.0, 1.0]))
    assert indptr.tolist() == [0, 3, 5, 6]
    assert indices.tolist() == [0, 1, 0, 2, 0, 1]
    assert weights.tolist() == [0.0, 1.0, 0.0, 1.0, 1.0, 1.0]


def test_undirected_networkx_graph_is_not_doubled(monkeypatch):
    graph = nx.path_graph(5)
    calls = []
    monkeypatch.setattr(quorvandelix.api, "csr_both_ways", lambda *a: calls.append(a))
    assert shortest_paths(graph, 4, directed=False)[0].tolist() == [4.0, 3.0, 2.0, 1.0, 0.0]
    assert calls == []
    directed = nx.DiGraph([(0, 1), (1, 2)])
    monkeypatch.undo()
    assert shortest_paths(directed, 2, directed=False)[0].tolist() == [2.0, 1.0, 0.0]


def test_the_callers_arrays_are_not_written():
    indptr, indices, weights = random_csr(np.random.default_rng(3), 50, 200)
    copies = [a.copy() for a in (indptr, indices, weights)]
    shortest_paths((indptr, indices, weights), 0, directed=False, unweighted=True)
    for array, copy in zip((indptr, indices, weights), copies):
        assert bits(array) == bits(copy)


# ------------------------------------------------------------------- unweighted, limit


@pytest.mark.parametrize("directed", [True, False])
def test_unweighted_matches_scipy(directed):
    matrix = random_matrix(4)
    dist, pred = shortest_paths(matrix, [3, 9], unweighted=True, directed=directed)
    want = csgraph.dijkstra(matrix, indices=[3, 9], unweighted=True, directed=directed)
    assert bits(dist) == bits(want)
    unit = as_csr_arrays(matrix)
    unit = (unit[0], unit[1], np.ones(len(unit[1])))
    if not directed:
        unit = csr_both_ways(*unit)
    # exactly Dijkstra on unit weights, predecessors included
    assert np.array_equal(pred, shortest_paths(unit, [3, 9])[1])


def test_unweighted_ignores_the_weights_even_when_negative():
    matrix = sp.csr_array(np.array([[0, -1.0], [0, 0]]))
    assert shortest_paths(matrix, 0, unweighted=True)[0].tolist() == [0.0, 1.0]


@pytest.mark.parametrize("integer", [False, True])
def test_limit_matches_scipy_and_cutoff_is_the_same(integer):
    matrix = random_matrix(5, integer=integer)
    for limit in (0.0, 2.0, 5.0, 9.5, 100.0):
        want = csgraph.dijkstra(matrix, indices=[1, 2], limit=limit)
        dist = shortest_paths(matrix, [1, 2], limit=limit, return_predecessors=False)
        assert bits(dist) == bits(want)
        again = shortest_paths(matrix, 1, cutoff=limit, return_predecessors=False)
        assert bits(again) == bits(want[0])


# ------------------------------------------------------------------- networkx keywords


def weighted_digraph(seed, n=120, m=500):
    graph = nx.gnm_random_graph(n, m, seed=seed, directed=True)
    rng = np.random.default_rng(seed)
    for u, v in graph.edges:
        graph.edges[u, v]["weight"] = float(rng.integers(1, 8))
    return nx.relabel_nodes(graph, {v: f"n{v}" for v in graph})


@pytest.mark.parametrize("seed", range(3))
def test_cutoff_and_target_match_networkx(seed):
    graph = weighted_digraph(seed)
    for cutoff in (3, 7.5, 12):
        want = nx.single_source_dijkstra_path_length(graph, "n0", cutoff=cutoff)
        assert shortest_paths(graph, "n0", cutoff=cutoff, as_dict=True, return_predecessors=False) == want
    full, _ = shortest_paths(graph, "n0", as_dict=True)
    for target in ("n5", "n17", "n99"):
        dist, pred = shortest_paths(graph, "n0", target=target, as_dict=True)
        if target not in full:
            assert dist == full  # never settled: the whole reachable graph was searched
            continue
        assert dist[target] == nx.dijkstra_path_length(graph, "n0", target)
        path = reconstruct_path(shortest_paths(graph, "n0", target=target)[1], target, source="n0", graph=graph)
        assert path[0] == "n0" and path[-1] == target
        assert sum(graph.edges[u, v]["weight"] for u, v in zip(path, path[1:])) == dist[target]
        assert all(full[node] == d for node, d in dist.items())  # a prefix of the full search


@pytest.mark.parametrize("seed", range(3))
def test_min_only_matches_networkx_multi_source(seed):
    graph = weighted_digraph(seed)
    sources = ["n3", "n40", "n77"]
    dist, pred, nearest = shortest_paths(graph, sources, min_only=True, as_dict=True)
    assert dist == nx.multi_source_dijkstra_path_length(graph, set(sources))
    for node, source in nearest.items():
        assert nx.dijkstra_path_length(graph, source, node) == dist[node]
        assert pred[node] is None if node in sources else nearest[pred[node]] == source


def test_min_only_matches_scipy():
    matrix = random_matrix(8)
    dist, pred, nearest = shortest_paths(matrix, [5, 6, 50], min_only=True)
    want = csgraph.dijkstra(matrix, indices=[5, 6, 50], min_only=True, return_predecessors=True)
    assert bits(dist) == bits(want[0])
    assert np.array_equal(pred, scipy_pred(want[1])) and np.array_equal(nearest, scipy_pred(want[2]))
    assert bits(shortest_paths(matrix, [5, 6, 50], min_only=True, return_predecessors=False)) == bits(want[0])


def test_as_dict_shapes_follow_networkx():
    graph = nx.DiGraph([("a", "b", {"weight": 2.0}), ("b", "c", {"weight": 1.0}), ("x", "a", {"weight": 1.0})])
    assert shortest_paths(graph, "a", as_dict=True) == ({"a": 0.0, "b": 2.0, "c": 3.0}, {"a": None, "b": "a", "c": "b"})
    assert shortest_paths(graph, "c", as_dict=True, return_predecessors=False) == {"c": 0.0}
    dist, pred = shortest_paths(graph, ["b", "x"], as_dict=True)
    assert dist == {"b": {"b": 0.0, "c": 1.0}, "x": {"x": 0.0, "a": 1.0, "b": 3.0, "c": 4.0}}
    everything = dict(nx.all_pairs_dijkstra_path_length(graph))
    assert dist == {source: everything[source] for source in ("b", "x")}
    assert pred["x"] == {"x": None, "a": "x", "b": "a", "c": "b"}
    assert shortest_paths(graph, ["b", "x"], as_dict=True, return_predecessors=False) == dist


def test_reconstruct_path_with_node_labels():
    graph = nx.Graph([(("p", 1), "q"), ("q", 3)])
    pred = shortest_paths(graph, ("p", 1))[1]
    assert reconstruct_path(pred, 3, graph=graph) == [("p", 1), "q", 3]
    assert reconstruct_path(pred, ("p", 1), source=("p", 1), graph=graph) == [("p", 1)]
    with pytest.raises(IndexError, match="target 'z' is not a node of the graph"):
        reconstruct_path(pred, "z", graph=graph)
    with pytest.raises(IndexError, match="source 7 is not a node of the graph"):
        reconstruct_path(pred, 3, source=7, graph=graph)


def test_reconstruct_path_takes_the_as_dict_predecessors():
    graph = nx.DiGraph([("a", "b"), ("b", "c"), ("x", "a"), ("d", "d")])
    array = shortest_paths(graph, "a")[1]
    mapping = shortest_paths(graph, "a", as_dict=True)[1]
    for target in graph:
        assert reconstruct_path(mapping, target, graph=graph) == reconstruct_path(array, target, source="a", graph=graph)
    assert reconstruct_path(shortest_paths(graph, "d", as_dict=True)[1], "d", graph=graph) == ["d"]  # reaches nothing
    with pytest.raises(ValueError, match="the predecessors lead to target 2 from vertex 0, not from source 3"):
        reconstruct_path(mapping, "c", source="x", graph=graph)
    several = shortest_paths(graph, ["a", "x"], as_dict=True)[1]
    with pytest.raises(TypeError, match=r"a dictionary per source; pass one source's, pred\[s\]"):
        reconstruct_path(several, "c", graph=graph)
    with pytest.raises(IndexError, match="predecessor 'zz' is not a node of the graph"):
        reconstruct_path({"a": None, "b": "zz"}, "b", graph=graph)


# --------------------------------------------------------------- invalid combinations


MATRIX = sp.csr_array(np.array([[0, 1.0], [0, 0]]))
DIGRAPH = nx.DiGraph([("a", "b")])


@pytest.mark.parametrize(
    "graph, sources, kwargs, exception, message",
    [
        (MATRIX, 0, {"limit": 1.0, "cutoff": 2.0}, ValueError,
         "give limit= or cutoff=, not both (cutoff is networkx's name for limit)"),
        (MATRIX, 0, {"targets": [1], "target": 1}, ValueError,
         "give targets= or target=, not both (target= is one vertex of targets=)"),
        (MATRIX, [0, 1], {"min_only": True, "method": "bmssp"}, ValueError,
         "min_only= needs method='dijkstra', not method='bmssp'"),
        (MATRIX, 0, {"limit": 1.0, "method": "variant:tuned"}, ValueError,
         "limit= needs method='dijkstra', not method='variant:tuned'"),
        (MATRIX, 0, {"cutoff": 1.0, "method": "bmssp"}, ValueError, "limit= needs method='dijkstra'"),
        (MATRIX, 0, {"target": 1, "method": "bmssp"}, ValueError, "targets= needs method='dijkstra'"),
        (MATRIX, [0, 1], {"min_only": True, "progress": True}, ValueError,
         "progress=True does not go with min_only=True"),
        (MATRIX, 0, {"as_dict": True}, ValueError, "as_dict=True needs a networkx graph"),
        (MATRIX, 0, {"limit": -1.0}, ValueError, "limit must be >= 0"),
        (MATRIX, 0, {"targets": []}, ValueError, "targets must hold at least one vertex"),
        (MATRIX, 0, {"target": 2}, IndexError, "target 2 is out of range for graph with 2 vertices"),
        (MATRIX, 0, {"targets": [[1]]}, TypeError, "argument 'targets': expected an int or a 1-D sequence of ints"),
        (DIGRAPH, "a", {"target": "z"}, IndexError, "target 'z' is not a node of the graph"),
        (MATRIX, [0, 5], {"min_only": True}, IndexError, "source 5 is out of range for graph with 2 vertices"),
        (MATRIX, [0, 5], {"progress": True}, IndexError, "source 5 is out of range for graph with 2 vertices"),
    ],
)
def test_invalid_combinations(graph, sources, kwargs, exception, message):
    with pytest.raises(exception) as info:
        shortest_paths(graph, sources, **kwargs)
    assert type(info.value) is exception
    assert str(info.value).startswith(message)


# --------------------------------------------------------------------------- progress


@pytest.mark.parametrize("count", [1, 12, 13])  # chunks of 3: one row, full chunks, a last chunk of one
@pytest.mark.parametrize(
    "kwargs", [{}, {"method": "bmssp", "seed": 3}, {"method": "variant:fast"}, {"limit": 4.0}, {"target": 9}]
)
def test_progress_runs_in_chunks_with_the_same_results(kwargs, count, monkeypatch, capsys):
    monkeypatch.setattr(progress_module, "chunk_size", lambda k: 3)
    graph = random_csr(np.random.default_rng(1), 80, 400)
    sources = list(range(0, 80, 6))[:count]
    plain = shortest_paths(graph, sources, **kwargs)
    shown = shortest_paths(graph, sources, progress=True, **kwargs)
    assert bits(shown[0]) == bits(plain[0]) and np.array_equal(shown[1], plain[1])
    assert f"{len(sources)}/{len(sources)}" in capsys.readouterr().err


@pytest.mark.parametrize(
    "kwargs",
    [
        {"method": "dijkstra"},
        {"method": "bmssp"},
        {"method": "variant:tuned"},
        {"method": "variant:notransform"},
        {"method": "variant:nosuch"},
        {"method": "variant:tuned", "seed": -1},
        {"targets": [99]},
        {"limit": -1.0},
        {"limit": np.nan},
    ],
)
@pytest.mark.parametrize(
    "graph, sources",
    [
        ((np.array([0, 1, 2]), np.array([1, 5]), np.array([1.0, 1.0])), [0, 7]),  # bad head, bad source
        ((np.array([0, 2, 1, 2]), np.array([1, 0]), np.array([1.0, 1.0])), [0, 9]),  # decreasing offsets
        ((np.array([0, 1, 2]), np.array([1, 0]), np.array([-1.0, 1.0])), [0, 9]),  # bad weight, bad source
        ((np.array([0, 1, 2]), np.array([1, 0]), np.array([1.0, np.inf])), [1, 0, 0, 0, 9]),
        ((np.array([0, 1, 2]), np.array([1, 0]), np.array([1.0, 1.0])), [0, 0, 0, 0, 0, 0, 2]),
    ],
)
def test_progress_reports_the_fault_the_plain_call_reports(kwargs, graph, sources, monkeypatch, capsys):
    monkeypatch.setattr(progress_module, "chunk_size", lambda k: 2)
    with pytest.raises(Exception) as plain:
        shortest_paths(graph, sources, **kwargs)
    with pytest.raises(Exception) as shown:
        shortest_paths(graph, sources, progress=True, **kwargs)
    assert (type(shown.value), str(shown.value)) == (type(plain.value), str(plain.value))


def test_progress_without_tqdm_says_how_to_get_it(monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    with pytest.raises(ImportError, match=r"progress=True needs the tqdm package: pip install tqdm"):
        shortest_paths(MATRIX, [0, 1], progress=True)


def test_ctrl_c_stops_between_chunks_and_leaves_no_thread():
    # The interrupt arrives while the second chunk computes (it repeats every row
    # 20 times to take a while): it takes effect once the native call returns,
    # and no third chunk starts.
    code = textwrap.dedent(
        """
        import dataclasses, signal, threading, time
        import numpy as np
        import quorvandelix
        from quorvandelix import methods, progress
        from quorvandelix.graphs import grid_graph

        graph = grid_graph(300, 300, seed=1)
        started, finished = [], []
        original = methods.METHODS["dijkstra"].multi
        def slow_second_chunk(arrays, chunk, options):
            started.append(len(chunk))
            if len(started) == 2:
                begin = time.perf_counter()
                signal.setitimer(signal.ITIMER_REAL, 0.002)
                try:
                    dist, pred = original(arrays, np.repeat(chunk, 20), options)
                finally:
                    finished.append(time.perf_counter() - begin)
                return dist[::20], pred[::20]
            return original(arrays, chunk, options)
        signal.signal(signal.SIGALRM, signal.default_int_handler)  # raises KeyboardInterrupt, as Ctrl-C does
        methods.METHODS["dijkstra"] = dataclasses.replace(methods.METHODS["dijkstra"], multi=slow_second_chunk)
        progress.chunk_size = lambda k: 4
        try:
            quorvandelix.shortest_paths(graph, np.arange(400), progress=True)
        except KeyboardInterrupt:
            time.sleep(0.1)
            print(len(started), finished[0] > 0.002, threading.active_count())
        """
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["2", "True", "1"]
