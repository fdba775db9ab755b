"""Shared helpers for the benchmark scripts: graphs, timing, reporting."""

from __future__ import annotations

import statistics
import time

import numpy as np
import scipy.sparse

from quorvandelix.graphs import grid_graph, random_graph

GRAPHS = {
    "grid-1000x1000": lambda: grid_graph(1000, 1000),
    "random-1M-8M": lambda: random_graph(1_000_000, 8, seed=1),
}


def scipy_matrix(indptr, indices, weights):
    n = len(indptr) - 1
    return scipy.sparse.csr_matrix((weights, indices, indptr), shape=(n, n))


def median_times(functions, repeats):
    """Runs the functions round-robin `repeats` times; median seconds of each.

    Interleaving keeps a noisy machine's slow phases from favouring one entry."""
    times = {name: [] for name in functions}
    for _ in range(repeats):
        for name, fn in functions.items():
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def check_equal(name, ours, theirs):
    if not np.array_equal(ours, theirs):
        raise SystemExit(f"{name}: distances differ from ours; timing is meaningless")
