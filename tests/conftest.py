import numpy as np
import pytest


def csr(n, edges):
    """CSR arrays from (tail, head, weight) triples, keeping their order within a row."""
    edges = list(edges)
    tails = np.array([e[0] for e in edges], dtype=np.int64)
    order = np.argsort(tails, kind="stable")
    indices = np.array([edges[i][1] for i in order], dtype=np.int32)
    weights = np.array([edges[i][2] for i in order], dtype=np.float64)
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.add.at(indptr, tails + 1, 1)
    return np.cumsum(indptr), indices, weights


def random_csr(rng, n, m, *, zero_fraction=0.1, integer_weights=False):
    """A random multigraph (self-loops and parallel edges allowed)."""
    tails = np.sort(rng.integers(0, n, m))
    heads = rng.integers(0, n, m).astype(np.int32)
    if integer_weights:
        weights = rng.integers(0, 5, m).astype(np.float64)
    else:
        weights = rng.random(m) * 10.0
        weights[rng.random(m) < zero_fraction] = 0.0
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.add.at(indptr, tails + 1, 1)
    return np.cumsum(indptr), heads, weights


def assert_shortest_path_tree(indptr, indices, weights, source, dist, pred):
    """The oracle every result must satisfy: no edge improves a distance, every reached
    vertex other than the source has a tight in-edge from its predecessor, and the
    predecessors lead from every reached vertex back to the source."""
    n = len(indptr) - 1
    tails = np.repeat(np.arange(n), np.diff(indptr))
    assert dist[source] == 0.0 and pred[source] == -1
    reached_tail = np.isfinite(dist[tails])
    with np.errstate(over="ignore"):  # sums may overflow to +inf, as the search's own do
        cand = weights[reached_tail] + dist[tails[reached_tail]]
        tight_sum = weights + dist[tails] == dist[indices]
    assert np.all(dist[indices[reached_tail]] <= cand), "an edge improves a distance"
    unreached = ~np.isfinite(dist)
    assert np.all(pred[unreached] == -1)
    reached = np.flatnonzero(np.isfinite(dist))
    reached = reached[reached != source]
    assert np.all(pred[reached] >= 0), "reached vertex without predecessor"
    tight = np.zeros(n, dtype=bool)
    is_pred_edge = pred[indices] == tails
    ok = is_pred_edge & tight_sum
    tight[indices[ok]] = True
    assert np.all(tight[reached]), "predecessor edge is not tight"
    ancestor = np.where(pred >= 0, pred, np.arange(n))  # the 2**r-th after r rounds
    for _ in range(n.bit_length()):
        ancestor = ancestor[ancestor]
    assert np.all(ancestor[reached] == source), "predecessors form a cycle"


@pytest.fixture
def rng():
    return np.random.default_rng(20261217)
