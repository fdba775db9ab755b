"""Synthetic graph generators: sizes, structure, weights and determinism."""

from __future__ import annotations

import numpy as np
import pytest

from quorvandelix.graphs import DEFAULT_SEED, grid_graph, random_graph


def check_arrays(indptr, indices, weights, n, m):
    for array, dtype in zip((indptr, indices, weights), (np.int64, np.int32, np.float64)):
        assert array.dtype == dtype
        assert array.ndim == 1 and array.flags.c_contiguous
    assert indptr.shape == (n + 1,) and indices.shape == (m,) and weights.shape == (m,)
    assert indptr[0] == 0 and indptr[-1] == m and np.all(np.diff(indptr) >= 0)
    assert m == 0 or (indices.min() >= 0 and indices.max() < n)
    assert np.all((weights >= 1.0) & (weights < 100.0))


def same(a, b):
    return all(np.array_equal(x, y) for x, y in zip(a, b))


@pytest.mark.parametrize("rows, cols", [(1, 1), (1, 5), (4, 1), (3, 4), (7, 7), (1000, 1000)])
def test_grid_size_and_determinism(rows, cols):
    graph = grid_graph(rows, cols)
    check_arrays(*graph, n=rows * cols, m=2 * (rows * (cols - 1) + cols * (rows - 1)))
    assert same(graph, grid_graph(rows, cols, seed=DEFAULT_SEED))
    if graph[1].size:
        assert not same(graph, grid_graph(rows, cols, seed=DEFAULT_SEED + 1))


def test_grid_links_4_neighbours_both_ways_with_one_weight_per_street():
    rows, cols = 4, 6
    indptr, indices, weights = grid_graph(rows, cols, seed=11)
    weight = {}
    for r in range(rows):
        for c in range(cols):
            v = r * cols + c
            neighbours = [
                r2 * cols + c2
                for r2, c2 in ((r - 1, c), (r, c - 1), (r, c + 1), (r + 1, c))
                if 0 <= r2 < rows and 0 <= c2 < cols
            ]
            row = slice(indptr[v], indptr[v + 1])
            assert indices[row].tolist() == neighbours
            weight.update({(v, u): w for u, w in zip(indices[row], weights[row])})
    assert all(weight[(u, v)] == w for (v, u), w in weight.items())
    assert len(set(weight.values())) == len(weight) // 2  # streets get independent weights


@pytest.mark.parametrize("n, out_degree", [(1, 0), (1, 3), (10, 1), (1000, 4)])
def test_random_graph_shape_and_determinism(n, out_degree):
    graph = random_graph(n, out_degree, seed=5)
    check_arrays(*graph, n=n, m=n * out_degree)
    np.testing.assert_array_equal(graph[0], np.arange(n + 1) * out_degree)
    assert same(graph, random_graph(n, out_degree, seed=5))
    if n * out_degree > 1:
        assert not same(graph, random_graph(n, out_degree, seed=6))


def test_random_graph_heads_cover_the_vertices():
    _, indices, _ = random_graph(100, 50, seed=1)
    assert np.unique(indices).size == 100


@pytest.mark.parametrize(
    "make",
    [
        lambda: grid_graph(0, 3),
        lambda: grid_graph(3, 0),
        lambda: grid_graph(2**16, 2**16),
        lambda: grid_graph(2, 2, low=0.0),
        lambda: grid_graph(2, 2, low=5.0, high=5.0),
        lambda: random_graph(0, 2),
        lambda: random_graph(5, -1),
        lambda: random_graph(2**31, 1),
    ],
)
def test_generators_reject_bad_arguments(make):
    with pytest.raises(ValueError):
        make()


@pytest.mark.parametrize(
    "make",
    [
        lambda: grid_graph(2.5, 3),
        lambda: grid_graph(2, np.float64(3.0)),
        lambda: random_graph(10.5, 2),
        lambda: random_graph(10, 2.0),
        lambda: random_graph("10", 2),
    ],
)
def test_generators_take_integer_sizes_only(make):
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        make()


def test_generators_take_numpy_integer_sizes():
    assert same(grid_graph(np.int32(3), np.uint8(4)), grid_graph(3, 4))
    assert same(random_graph(np.int64(10), np.int16(2)), random_graph(10, 2))
