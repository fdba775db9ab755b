"""BMSSP from Python: worked examples, seeds, the settlement log, argument errors.
The "matches dijkstra" property of every BMSSP entry is in test_exactness.py."""

import inspect

import numpy as np
import pytest

from quorvandelix import bmssp, bmssp_instrumented, dijkstra

from conftest import assert_shortest_path_tree, csr, random_csr

INF = np.inf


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
