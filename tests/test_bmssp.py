"""BMSSP from Python: exact distances, shortest-path trees, seeds, the settlement log."""

import inspect

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quorvandelix import bmssp, bmssp_instrumented, dijkstra

from conftest import assert_shortest_path_tree, csr, random_csr

INF = np.inf
MALFORMED = (
    "malformed CSR: indptr must be non-decreasing, start at 0, end at len(indices), "
    "and every index must be in [0, n)"
)
WEIGHT = "edge weight must be finite and >= 0"


def test_docstrings_and_signatures():
    assert str(inspect.signature(bmssp)) == "(indptr, indices, weights, source, seed=0)"
    assert str(inspect.signature(bmssp_instrumented)) == "(indptr, indices, weights, source, seed=0)"
    assert bmssp.__doc__ == (
        "Compute single-source shortest paths with the BMSSP algorithm\n"
        "(Duan\u2013Mao\u2013Mao\u2013Shu\u2013Yin) on the constant-degree transform."
    )
    assert bmssp_instrumented.__doc__ == (
        "Like [`bmssp_py`], but also returns the settlement-order log\n"
        "(transformed-graph vertex ids and their dhat at settlement)."
    )


def test_path_graph_worked_example():
    graph = csr(3, [(0, 1, 1.0), (1, 2, 2.0)])
    d, p, ids, dhat = bmssp_instrumented(*graph, 0)
    np.testing.assert_array_equal(d, [0.0, 1.0, 3.0])
    np.testing.assert_array_equal(p, [-1, 0, 1])
    assert ids.dtype == np.int64 and dhat.dtype == np.float64
    np.testing.assert_array_equal(ids, [0, 1, 2, 3])
    np.testing.assert_array_equal(dhat, [0.0, 1.0, 1.0, 3.0])


@pytest.mark.parametrize(
    "n, edges, source, dist, pred",
    [
        (1, [], 0, [0.0], [-1]),
        (3, [(0, 1, 1.0)], 0, [0.0, 1.0, INF], [-1, 0, -1]),
        (2, [(0, 0, 5.0), (0, 1, 1.0)], 0, [0.0, 1.0], [-1, 0]),  # self-loop on the source
        (2, [(0, 1, 2.0), (0, 1, 2.0)], 0, [0.0, 2.0], [-1, 0]),  # equal parallel edges
        (3, [(0, 1, 0.0), (1, 2, 0.0)], 0, [0.0, 0.0, 0.0], [-1, 0, 1]),  # zero weights
        (3, [(0, 1, -0.0), (1, 1, 3.0), (1, 2, 1.0)], 0, [0.0, 0.0, 1.0], [-1, 0, 1]),
    ],
)
def test_small_graphs(n, edges, source, dist, pred):
    d, p = bmssp(*csr(n, edges), source)
    np.testing.assert_array_equal(d, dist)
    np.testing.assert_array_equal(p, pred)
    assert not np.signbit(d).any()


def test_single_vertex_log():
    _, _, ids, dhat = bmssp_instrumented(*csr(1, []), 0)
    np.testing.assert_array_equal(ids, [0])
    np.testing.assert_array_equal(dhat, [0.0])


def transformed_node_count(indptr, indices):
    n = len(indptr) - 1
    degree = np.diff(indptr) + np.bincount(indices, minlength=n)
    return int(np.maximum(degree, 1).sum())


def check_against_dijkstra(graph, source, seed):
    d, p = bmssp(*graph, source, seed)
    dd, _ = dijkstra(*graph, source)
    np.testing.assert_array_equal(d, dd)  # bit for bit, +inf included
    assert_shortest_path_tree(*graph, source, d, p)
    d2, p2, ids, dhat = bmssp_instrumented(*graph, source, seed)
    np.testing.assert_array_equal(d2, d)
    np.testing.assert_array_equal(p2, p)
    assert len(ids) == len(dhat) == len(np.unique(ids))
    assert ids.min() >= 0 and ids.max() < transformed_node_count(*graph[:2])


@pytest.mark.parametrize("seed", range(40))
def test_matches_dijkstra_on_random_graphs(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 300))
    graph = random_csr(rng, n, int(rng.integers(0, 6 * n)), zero_fraction=0.3 if seed % 3 == 0 else 0.05,
                       integer_weights=seed % 4 == 1)
    check_against_dijkstra(graph, int(rng.integers(0, n)), seed)


@st.composite
def graphs(draw):
    n = draw(st.integers(1, 25))
    m = draw(st.integers(0, 60))
    weight = st.one_of(st.sampled_from([0.0, -0.0, 1.0, 2.0, 0.5]), st.floats(0, 1e6))
    edges = [(draw(st.integers(0, n - 1)), draw(st.integers(0, n - 1)), draw(weight)) for _ in range(m)]
    return csr(n, edges), draw(st.integers(0, n - 1))


@settings(max_examples=300, deadline=None)
@given(graphs(), st.integers(0, 2**64 - 1))
def test_matches_dijkstra_hypothesis(case, seed):
    graph, source = case
    check_against_dijkstra(graph, source, seed)


def test_seeds_change_nothing_but_ties(rng):
    graph = random_csr(rng, 3000, 15000, integer_weights=True)
    first = bmssp_instrumented(*graph, 11, seed=7)
    again = bmssp_instrumented(*graph, 11, seed=7)
    for a, b in zip(first, again):
        np.testing.assert_array_equal(a, b)
    for seed in (0, 1, 2**64 - 1):
        d, p = bmssp(*graph, 11, seed)
        np.testing.assert_array_equal(d, first[0])
        assert_shortest_path_tree(*graph, 11, d, p)
    default = bmssp(*graph, 11)
    explicit = bmssp(*graph, 11, seed=0)
    np.testing.assert_array_equal(default[0], explicit[0])
    np.testing.assert_array_equal(default[1], explicit[1])


def arrays(indptr, indices, weights):
    return np.array(indptr, dtype=np.int64), np.array(indices, dtype=np.int32), np.array(weights, dtype=np.float64)


@pytest.mark.parametrize("function", [bmssp, bmssp_instrumented])
@pytest.mark.parametrize(
    "graph, source, exception, message",
    [
        (([0, 1, 1], [1], [INF]), 0, ValueError, WEIGHT),
        (([0, 1, 1], [1], [-INF]), 0, ValueError, WEIGHT),
        (([0, 1, 1], [1], [np.nan]), 0, ValueError, WEIGHT),
        (([0, 1, 1], [1], [-1e-300]), 0, ValueError, WEIGHT),
        (([0, 0, 1], [0], [-1.0]), 0, ValueError, WEIGHT),  # unreachable edge still counts
        # the structure is checked (lock held) before the weights
        (([0, 2, 2], [1, 5], [-1.0, 1.0]), 0, ValueError, MALFORMED),
        (([1, 1], [0], [np.nan]), 0, ValueError, MALFORMED),
        (([0, 2, 1, 2], [0, 1], [1.0, 1.0]), 0, ValueError, MALFORMED),
        # the source is checked before both
        (([0, 2, 2], [1, 5], [-1.0, 1.0]), 2, IndexError, "source 2 is out of range for graph with 2 vertices"),
        (([0, 1], [0], [1.0, 1.0]), 0, ValueError, "indices and weights must have the same length"),
    ],
)
def test_check_order(function, graph, source, exception, message):
    with pytest.raises(exception) as info:
        function(*arrays(*graph), source)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda g: bmssp(*g, 0, 0, 0), TypeError, "bmssp() takes from 4 to 5 positional arguments but 6 were given"),
        (lambda g: bmssp_instrumented(*g), TypeError,
         "bmssp_instrumented() missing 1 required positional argument: 'source'"),
        (lambda g: bmssp(*g, 0, seed=None), TypeError, "argument 'seed': "),
        (lambda g: bmssp(*g, 0, 1.5), TypeError, "argument 'seed': "),
        (lambda g: bmssp(*g, 0, seed=-1), OverflowError, ""),
        (lambda g: bmssp(*g, 0, seed=2**64), OverflowError, ""),
        (lambda g: bmssp(*g, 0, 0, seed=1), TypeError, "bmssp() got multiple values for argument 'seed'"),
    ],
)
def test_argument_errors(call, exception, message):
    with pytest.raises(exception) as info:
        call(csr(2, [(0, 1, 1.0)]))
    assert type(info.value) is exception and str(info.value).startswith(message)


def test_infinite_weight_is_dijkstra_only():
    graph = csr(2, [(0, 1, INF)])
    np.testing.assert_array_equal(dijkstra(*graph, 0)[0], [0.0, INF])
    with pytest.raises(ValueError, match="^edge weight must be finite and >= 0$"):
        bmssp(*graph, 0)


def test_input_is_copied_before_the_computation(rng):
    graph = random_csr(rng, 2000, 10000)
    expected = bmssp(*graph, 0, seed=np.uint64(3))
    for array in graph:
        array.flags.writeable = False
    result = bmssp(*graph, np.int64(0), seed=3)
    np.testing.assert_array_equal(result[0], expected[0])
    np.testing.assert_array_equal(result[1], expected[1])
