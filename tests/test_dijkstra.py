"""Dijkstra: exact distances, deterministic predecessors among ties."""

import numpy as np
import pytest
import scipy.sparse
import scipy.sparse.csgraph

from quorvandelix import dijkstra

from conftest import assert_shortest_path_tree, csr, random_csr

INF = np.inf


@pytest.mark.parametrize(
    "n, edges, source, dist, pred",
    [
        (1, [], 0, [0.0], [-1]),
        (3, [(0, 1, 1.0)], 0, [0.0, 1.0, INF], [-1, 0, -1]),
        # parallel edges: the lighter one wins even when it comes second
        (2, [(0, 1, 2.0), (0, 1, 1.0)], 0, [0.0, 1.0], [-1, 0]),
        # a zero self-loop on the source changes nothing
        (2, [(0, 0, 0.0), (0, 1, 3.0)], 0, [0.0, 3.0], [-1, 0]),
        # +inf never relaxes: v stays unreachable
        (2, [(0, 1, INF)], 0, [0.0, INF], [-1, -1]),
        # a finite sum that overflows does not relax either
        (3, [(0, 1, 1e308), (1, 2, 1e308)], 0, [0.0, 1e308, INF], [-1, 0, -1]),
        # ties: 0 -> {1, 2} at distance 1, both reach 3 at 2; 1 leaves the heap first
        (4, [(0, 1, 1.0), (0, 2, 1.0), (2, 3, 1.0), (1, 3, 1.0)], 0, [0.0, 1.0, 1.0, 2.0], [-1, 0, 0, 1]),
        # zero-weight edges set predecessors at equal distance
        (3, [(0, 1, 0.0), (1, 2, 0.0), (0, 2, 0.0)], 0, [0.0, 0.0, 0.0], [-1, 0, 0]),
        (3, [(2, 0, 1.0), (0, 1, 2.0)], 2, [1.0, 3.0, 0.0], [2, 0, -1]),
    ],
)
def test_small_graphs(n, edges, source, dist, pred):
    d, p = dijkstra(*csr(n, edges), source)
    np.testing.assert_array_equal(d, dist)
    np.testing.assert_array_equal(p, pred)


def test_negative_zero_weights_keep_positive_zero():
    d, p = dijkstra(*csr(3, [(0, 1, -0.0), (1, 2, -0.0)]), 0)
    np.testing.assert_array_equal(d, [0.0, 0.0, 0.0])
    assert not np.signbit(d).any()
    np.testing.assert_array_equal(p, [-1, 0, 1])


def reference(indptr, indices, weights, source):
    """Lazy-deletion Dijkstra on a 4-ary heap with the module's exact tie rules."""
    n = len(indptr) - 1
    dist = [INF] * n
    pred = [-1] * n
    heap = []  # list of (key, vertex)

    def push(key, v):
        heap.append((key, v))
        i = len(heap) - 1
        while i > 0 and heap[(i - 1) // 4][0] > key:
            heap[i] = heap[(i - 1) // 4]
            i = (i - 1) // 4
        heap[i] = (key, v)

    def pop():
        top = heap[0]
        moved = heap.pop()
        if heap:
            i = 0
            while 4 * i + 1 < len(heap):
                children = range(4 * i + 1, min(4 * i + 5, len(heap)))
                best = min(children, key=lambda c: (heap[c][0], c))
                if moved[0] <= heap[best][0]:
                    break
                heap[i] = heap[best]
                i = best
            heap[i] = moved
        return top

    dist[source] = 0.0
    push(0.0, source)
    while heap:
        d, u = pop()
        if d > dist[u]:
            continue
        for e in range(indptr[u], indptr[u + 1]):
            v, cand = indices[e], weights[e] + d
            if dist[v] > cand:
                dist[v], pred[v] = cand, u
                push(cand, v)
    return np.array(dist), np.array(pred, dtype=np.int32)


@pytest.mark.parametrize("seed", range(30))
def test_ties_follow_the_heap_rules(seed):
    # small integer weights make many equal distances; predecessors must match exactly
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 60))
    graph = random_csr(rng, n, int(rng.integers(0, 5 * n)), integer_weights=True)
    source = int(rng.integers(0, n))
    d, p = dijkstra(*graph, source)
    rd, rp = reference(*graph, source)
    np.testing.assert_array_equal(d, rd)
    np.testing.assert_array_equal(p, rp)
    assert_shortest_path_tree(*graph, source, d, p)


def with_tie(indptr, indices, weights, tail, fan=4):
    """Hangs `fan` new vertices off `tail`, all reaching one new tip with one sum."""
    n = len(indptr) - 1
    tip = n + fan
    extra = [(tail, n + i, 1.25) for i in range(fan)] + [(n + i, tip, 1.75) for i in range(fan)]
    tails = np.concatenate([np.repeat(np.arange(n), np.diff(indptr)), [e[0] for e in extra]])
    heads = np.concatenate([indices, [e[1] for e in extra]])
    ws = np.concatenate([weights, [e[2] for e in extra]])
    return csr(n + fan + 1, zip(tails.tolist(), heads.tolist(), ws.tolist()))


@pytest.mark.parametrize("seed", range(24))
def test_distinct_sums_follow_the_heap_rules(seed):
    # Continuous weights rarely tie, and a narrow weight range lets a crowded search
    # expand without ordering; half the graphs carry a tie planted halfway through
    # the search, where the heap's rules, not the order of discovery, decide.
    rng = np.random.default_rng(500 + seed)
    n = int(rng.integers(1, 3000))
    indptr, indices, _ = random_csr(rng, n, int(rng.integers(0, 5 * n)))
    low, high = [(1.0, 10.0), (1.0, 1.01), (0.001, 50.0)][seed % 3]
    graph = (indptr, indices, rng.uniform(low, high, len(indices)))
    source = int(rng.integers(0, n))
    if seed % 2:
        d, _ = dijkstra(*graph, source)
        reached = np.flatnonzero(np.isfinite(d))
        graph = with_tie(*graph, int(reached[np.argsort(d[reached])[len(reached) // 2]]))
    d, p = dijkstra(*graph, source)
    rd, rp = reference(*graph, source)
    np.testing.assert_array_equal(d, rd)
    np.testing.assert_array_equal(p, rp)
    assert_shortest_path_tree(*graph, source, d, p)


def scipy_distances(indptr, indices, weights, source):
    """scipy sums duplicate entries, so hand it the lightest of each parallel edge."""
    n = len(indptr) - 1
    tails = np.repeat(np.arange(n), np.diff(indptr))
    order = np.lexsort((weights, indices, tails))
    t, h, w = tails[order], indices[order], weights[order]
    first = np.ones(len(t), dtype=bool)
    first[1:] = (t[1:] != t[:-1]) | (h[1:] != h[:-1])
    matrix = scipy.sparse.csr_matrix((w[first], (t[first], h[first])), shape=(n, n))
    return scipy.sparse.csgraph.dijkstra(matrix, directed=True, indices=source)


@pytest.mark.parametrize("seed", range(40))
def test_matches_scipy(seed):
    rng = np.random.default_rng(1000 + seed)
    n = int(rng.integers(1, 400))
    m = int(rng.integers(0, 8 * n))
    graph = random_csr(rng, n, m, zero_fraction=0.0 if seed % 2 else 0.2)
    source = int(rng.integers(0, n))
    d, p = dijkstra(*graph, source)
    np.testing.assert_array_equal(d, scipy_distances(*graph, source))
    assert_shortest_path_tree(*graph, source, d, p)


def test_deterministic_and_inputs_untouched(rng):
    graph = random_csr(rng, 5000, 40000, integer_weights=True)
    copies = [a.copy() for a in graph]
    first = dijkstra(*graph, 7)
    second = dijkstra(*graph, 7)
    np.testing.assert_array_equal(first[0], second[0])
    np.testing.assert_array_equal(first[1], second[1])
    for a, b in zip(graph, copies):
        np.testing.assert_array_equal(a, b)
