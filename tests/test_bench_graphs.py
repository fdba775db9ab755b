"""The benchmark suite's R-MAT generator, graph table and distance check."""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from bench.suite.graphs import (  # noqa: E402
    FAMILIES, LABELS, graph_cases, main_source, multi_sources, rmat_graph, tails_of)
from bench.suite.runner import compare  # noqa: E402


def check_csr(indptr, indices, weights, n, m):
    for array, dtype in zip((indptr, indices, weights), (np.int64, np.int32, np.float64)):
        assert array.dtype == dtype and array.ndim == 1 and array.flags.c_contiguous
    assert indptr.shape == (n + 1,) and indices.shape == (m,) and weights.shape == (m,)
    assert indptr[0] == 0 and indptr[-1] == m and np.all(np.diff(indptr) >= 0)
    assert indices.min() >= 0 and indices.max() < n
    assert np.all((weights >= 1.0) & (weights < 100.0))


@pytest.mark.parametrize("scale", [0, 1, 5, 12])
def test_rmat_sizes_and_determinism(scale):
    graph = rmat_graph(scale, seed=3)
    check_csr(*graph, n=2**scale, m=8 * 2**scale)
    again = rmat_graph(scale, seed=3)
    assert all(np.array_equal(a, b) for a, b in zip(graph, again))
    if scale >= 5:
        other = rmat_graph(scale, seed=4)
        assert not all(np.array_equal(a, b) for a, b in zip(graph, other))


def test_rmat_is_skewed_and_keeps_loops_and_parallel_arcs():
    indptr, indices, _ = rmat_graph(14, seed=1)
    degree = np.diff(indptr)
    assert degree.max() > 20 * degree.mean()
    assert np.mean(degree == 0) > 0.2           # many vertices have no out-arc
    tails = tails_of(indptr)
    assert np.any(tails == indices)            # self-loops are kept
    pairs = tails * len(degree) + indices
    assert np.unique(pairs).size < pairs.size  # so are parallel arcs


def test_rmat_quadrant_frequencies_follow_the_initiator():
    # Scale 1 without relabelling effects on frequencies: tail 1 with prob c + d = 0.24,
    # head 1 with prob b + d = 0.24; the permutation may swap the labels 0 and 1.
    indptr, indices, _ = rmat_graph(1, edge_factor=20000, seed=5)
    tails = tails_of(indptr)
    low_tail = min(np.mean(tails == 0), np.mean(tails == 1))
    low_head = min(np.mean(indices == 0), np.mean(indices == 1))
    assert abs(low_tail - 0.24) < 0.01 and abs(low_head - 0.24) < 0.01


@pytest.mark.parametrize("kwargs", [dict(scale=-1), dict(scale=31), dict(scale=3, edge_factor=-1),
                                    dict(scale=3, a=0.9, b=0.2), dict(scale=3, low=0.0)])
def test_rmat_rejects_bad_parameters(kwargs):
    with pytest.raises(ValueError):
        rmat_graph(**kwargs)


def test_every_family_has_four_sizes_about_a_decade_apart():
    cases = graph_cases(FAMILIES, LABELS)
    assert len(cases) == len(FAMILIES) * len(LABELS)
    for case in graph_cases(FAMILIES, ["1e4", "1e5"]):   # the cheap ones are generated
        indptr, indices, _ = case.make()
        assert 0.5 < len(indices) / float(case.label) < 2


def test_sources_are_deterministic_and_have_out_arcs():
    indptr, _, _ = rmat_graph(10, seed=2)
    degree = np.diff(indptr)
    assert degree[main_source(indptr)] == degree.max()
    sources = multi_sources(indptr, 64)
    assert sources.dtype == np.int64 and len(np.unique(sources)) == 64
    assert np.all(degree[sources] > 0)
    assert np.array_equal(sources, multi_sources(indptr, 64))


def test_compare_distances():
    ours = np.array([0.0, 1.5, np.inf, 3.0])
    assert compare(ours.copy(), ours) == "exact"
    assert compare(ours * (1 + 1e-14), ours) == "rtol=1e-12"
    assert compare(ours * (1 + 1e-9), ours).startswith("mismatch")
    assert compare(np.array([0.0, 1.5, 7.0, 3.0]), ours).startswith("mismatch")
    assert compare(ours[:3], ours).startswith("mismatch")
