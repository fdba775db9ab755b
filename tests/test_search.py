"""dijkstra_search: searches that stop at a limit or at targets, and the one
search from the nearest of several sources, against dijkstra and scipy."""

import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.csgraph as csgraph

from quorvandelix import _quorvandelix as native
from quorvandelix import dijkstra, dijkstra_multisource, dijkstra_nearest, dijkstra_search

from conftest import assert_shortest_path_tree, csr, random_csr
from weight_families import powers_of_ten

I64 = np.int64


def bits(array):
    return np.ascontiguousarray(array).view(np.uint8).tobytes()


def family_weights(rng, family, m):
    """Edge weights of one family: the ones whose sums tie, underflow or overflow."""
    if family == "continuous":
        return rng.random(m) * 10.0
    if family == "integer":
        return rng.integers(0, 6, m).astype(np.float64)
    if family == "decimals":
        return rng.choice([0.1, 0.2, 0.3, 0.7], m)
    if family == "near-ties":
        return 1.0 + rng.integers(-2, 3, m) * np.finfo(np.float64).eps
    if family == "zeros":
        return np.where(rng.random(m) < 0.5, 0.0, rng.random(m))
    if family == "wide":
        return powers_of_ten(rng.uniform(-300, 300, m))
    if family == "overflow":
        return np.where(rng.random(m) < 0.3, 1e308, rng.random(m) * 1e307)
    raise AssertionError(family)


FAMILIES = ["continuous", "integer", "decimals", "near-ties", "zeros", "wide", "overflow"]


def family_graph(family, seed, n=120, m=600):
    rng = np.random.default_rng(seed)
    indptr, indices, _ = random_csr(rng, n, m)
    return indptr, indices, family_weights(rng, family, m)


def settled_agree(dist, pred, full_dist, full_pred):
    """The early-exit result is a prefix of the full one: every vertex it settled
    has the full search's values; the others are inf / -1."""
    settled = np.isfinite(dist)
    assert bits(dist[settled]) == bits(full_dist[settled])
    assert np.array_equal(pred[settled], full_pred[settled])
    assert np.all(pred[~settled] == -1)
    return settled


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("seed", range(3))
def test_full_search_is_dijkstra_bit_for_bit(family, seed):
    graph = family_graph(family, seed)
    sources = np.array([0, 5, 17, 5], dtype=I64)
    dist, pred = dijkstra_search(*graph, sources)
    want_dist, want_pred = dijkstra_multisource(*graph, sources)
    assert bits(dist) == bits(want_dist)
    assert np.array_equal(pred, want_pred)


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("seed", range(3))
def test_limit_is_a_prefix_and_matches_scipy(family, seed):
    graph = family_graph(family, seed)
    full_dist, full_pred = dijkstra(*graph, 3)
    finite = np.sort(full_dist[np.isfinite(full_dist)])
    matrix = sp.csr_array((graph[2], graph[1], graph[0]), shape=(len(graph[0]) - 1,) * 2)
    for limit in [0.0, finite[len(finite) // 3], finite[len(finite) // 2], finite[-1], np.inf]:
        dist, pred = dijkstra_search(*graph, np.array([3]), limit)
        settled = settled_agree(dist[0], pred[0], full_dist, full_pred)
        assert np.array_equal(settled, np.isfinite(full_dist) & (full_dist <= limit))  # the limit itself counts
        assert bits(dist[0]) == bits(csgraph.dijkstra(matrix, indices=3, limit=limit))


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("seed", range(3))
def test_targets_are_settled_exactly_and_the_rest_is_a_prefix(family, seed):
    graph = family_graph(family, seed)
    full_dist, full_pred = dijkstra(*graph, 0)
    rng = np.random.default_rng(seed)
    for targets in (rng.integers(0, 120, 1), rng.integers(0, 120, 4), np.array([0]), np.arange(120)):
        dist, pred = dijkstra_search(*graph, np.array([0]), None, targets.astype(I64))
        settled = settled_agree(dist[0], pred[0], full_dist, full_pred)
        assert bits(dist[0][targets]) == bits(full_dist[targets])
        # everything nearer than the farthest target is settled too
        farthest = full_dist[targets].max()
        assert np.all(settled[full_dist < farthest])
        if np.isfinite(farthest):
            assert not np.any(settled[full_dist > farthest])


def test_targets_stop_before_the_rest_of_the_graph():
    # a path 0 -> 1 -> ... -> 9: stopping at 3 leaves 4.. unsettled
    graph = csr(10, [(i, i + 1, 1.0) for i in range(9)])
    dist, pred = dijkstra_search(*graph, np.array([0]), None, np.array([3, 1]))
    assert dist[0].tolist() == [0.0, 1.0, 2.0, 3.0] + [np.inf] * 6
    assert pred[0].tolist() == [-1, 0, 1, 2] + [-1] * 6
    dist, _ = dijkstra_search(*graph, np.array([0]), 2.5, np.array([9]))
    assert dist[0].tolist() == [0.0, 1.0, 2.0] + [np.inf] * 7  # the limit comes first
    dist, _ = dijkstra_search(*graph, np.array([0]), None, np.array([2, 2, 0, 2]))
    assert dist[0].tolist() == [0.0, 1.0, 2.0] + [np.inf] * 7  # a repeated target counts once
    dist, _, nearest = dijkstra_nearest(*graph, np.array([5, 0]), None, np.array([6, 1]))
    assert dist.tolist() == [0.0, 1.0, np.inf, np.inf, np.inf, 0.0, 1.0, np.inf, np.inf, np.inf]
    assert nearest.tolist() == [0, 0, -1, -1, -1, 5, 5, -1, -1, -1]


def test_unreachable_target_means_a_full_search():
    graph = csr(4, [(0, 1, 1.0), (1, 2, 1.0)])
    dist, pred = dijkstra_search(*graph, np.array([0]), None, np.array([3]))
    full = dijkstra(*graph, 0)
    assert bits(dist[0]) == bits(full[0]) and np.array_equal(pred[0], full[1])


def nearest_oracle(graph, sources, dist, pred, nearest):
    """What min_only must give whatever the tie choice: distances bit-identical to
    the row-wise minimum, sources their own nearest source, a predecessor tree in
    which every vertex shares its predecessor's source, and each vertex exactly
    as far from its source as its distance."""
    indptr, indices, weights = graph
    rows, _ = dijkstra_multisource(*graph, sources)
    assert bits(dist) == bits(rows.min(axis=0))
    assert np.all(nearest[sources] == sources) and np.all(pred[sources] == -1)
    reached = np.isfinite(dist)
    assert np.array_equal(nearest >= 0, reached)
    row_of = {int(s): i for i, s in reversed(list(enumerate(sources)))}
    for v in np.flatnonzero(reached):
        assert rows[row_of[int(nearest[v])], v] == dist[v]
        if pred[v] >= 0:
            assert nearest[pred[v]] == nearest[v]
    # the predecessors form a shortest-path forest of tight edges
    tails = np.repeat(np.arange(len(indptr) - 1), np.diff(indptr))
    tight = np.zeros(len(dist), dtype=bool)
    with np.errstate(over="ignore"):
        ok = (pred[indices] == tails) & (weights + dist[tails] == dist[indices])
    tight[indices[ok]] = True
    others = reached.copy()
    others[sources] = False
    assert np.all(tight[others])


@pytest.mark.parametrize("family", FAMILIES)
@pytest.mark.parametrize("seed", range(3))
def test_min_only_against_scipy_and_the_tree_oracle(family, seed):
    graph = family_graph(family, seed)
    sources = np.array([4, 9, 4, 70, 33], dtype=I64)
    dist, pred, nearest = dijkstra_nearest(*graph, sources)
    nearest_oracle(graph, sources, dist, pred, nearest)
    matrix = sp.csr_array((graph[2], graph[1], graph[0]), shape=(120, 120))
    want_dist, want_pred, want_nearest = csgraph.dijkstra(
        matrix, indices=sources, min_only=True, return_predecessors=True
    )
    assert bits(dist) == bits(want_dist)
    if family == "continuous":  # no ties: the same choices as scipy
        assert np.array_equal(pred, np.where(want_pred < 0, -1, want_pred))
        assert np.array_equal(nearest, np.where(want_nearest < 0, -1, want_nearest))


def test_min_only_ties_go_to_the_source_settled_first():
    # 1 and 3 are sources; 2 is 1.0 from both and is reached first from the
    # source the heap expands first, which is the one pushed first.
    graph = csr(5, [(1, 2, 1.0), (3, 2, 1.0), (2, 4, 1.0), (0, 1, 1.0)])
    for sources, winner in (([1, 3], 1), ([3, 1], 3)):
        dist, pred, nearest = dijkstra_nearest(*graph, np.array(sources, dtype=I64))
        assert dist.tolist() == [np.inf, 0.0, 1.0, 0.0, 2.0]
        assert pred.tolist() == [-1, -1, winner, -1, 2]
        assert nearest.tolist() == [-1, 1, winner, 3, winner]


@pytest.mark.parametrize(
    "sources, targets",
    [([0, 0], [0, 4]), ([0, 2, 0], [2, 5]), ([3, 0, 3], [3, 3, 4]), ([5, 5], [5, 1])],
)
def test_min_only_repeated_sources_among_targets_count_once(sources, targets):
    # A repeated source is one vertex to settle: counted twice, it ended the search
    # before the other targets were reached.
    graph = csr(6, [(v, v + 1, 1.0) for v in range(5)])
    once = list(dict.fromkeys(sources))
    got = dijkstra_nearest(*graph, np.array(sources, dtype=I64), None, np.array(targets, dtype=I64))
    want = dijkstra_nearest(*graph, np.array(once, dtype=I64), None, np.array(targets, dtype=I64))
    assert all(np.array_equal(a, b) for a, b in zip(got, want))
    full = dijkstra_nearest(*graph, np.array(once, dtype=I64))
    assert bits(got[0][targets]) == bits(full[0][targets])


def test_min_only_with_one_source_is_dijkstra_and_stops_like_it():
    graph = family_graph("integer", 1)
    dist, pred, nearest = dijkstra_nearest(*graph, np.array([7]))
    want = dijkstra(*graph, 7)
    assert bits(dist) == bits(want[0]) and np.array_equal(pred, want[1])
    assert np.array_equal(nearest, np.where(np.isfinite(dist), 7, -1))

    sources = np.array([7, 8, 30], dtype=I64)
    full_dist, full_pred, full_nearest = dijkstra_nearest(*graph, sources)
    for limit, targets in ((2.0, None), (None, np.array([0, 5], dtype=I64)), (1.0, np.array([0], dtype=I64))):
        dist, pred, nearest = dijkstra_nearest(*graph, sources, limit, targets)
        settled = settled_agree(dist, pred, full_dist, full_pred)
        assert np.array_equal(nearest[settled], full_nearest[settled]) and np.all(nearest[~settled] == -1)
        if limit is not None:
            assert np.array_equal(settled, full_dist <= limit)


def test_no_sources():
    graph = csr(3, [(0, 1, 1.0)])
    dist, pred = dijkstra_search(*graph, np.zeros(0, dtype=I64))
    assert dist.shape == pred.shape == (0, 3)
    dist, pred, nearest = dijkstra_nearest(*graph, np.zeros(0, dtype=I64))
    assert np.all(np.isinf(dist)) and np.all(pred == -1) and np.all(nearest == -1)


GOOD = csr(3, [(0, 1, 1.0), (1, 2, 2.0)])
S = np.array([0], dtype=I64)


@pytest.mark.parametrize(
    "args, kwargs, exception, message",
    [
        ((GOOD[0], GOOD[1], np.array([1.0, -1.0]), S), {}, ValueError,
         "negative or NaN edge weight encountered; Dijkstra requires weights >= 0"),
        ((GOOD[0], np.array([1, 3], dtype=np.int32), GOOD[2], S), {}, ValueError, "malformed CSR: "),
        ((*GOOD, np.array([0, 3], dtype=I64)), {}, IndexError, "source 3 is out of range for graph with 3 vertices"),
        ((*GOOD, S), {"targets": np.array([1, -1], dtype=I64)}, IndexError,
         "target -1 is out of range for graph with 3 vertices"),
        ((*GOOD, S), {"targets": np.zeros(0, dtype=I64)}, ValueError, "targets must hold at least one vertex"),
        ((*GOOD, S), {"limit": -1.0}, ValueError, "limit must be >= 0"),
        ((*GOOD, S), {"limit": float("nan")}, ValueError, "limit must be >= 0"),
        ((*GOOD, S), {"limit": "1"}, TypeError, "argument 'limit': must be real number, not str"),
        ((*GOOD, S), {"min_only": 1}, TypeError, "argument 'min_only': 'int' object cannot be converted to 'bool'"),
        ((*GOOD, S), {"targets": [1]}, TypeError, "argument 'targets': 'list' object cannot be converted"),
        ((*GOOD, S), {"targets": np.array([0, 1, 2], dtype=I64)[::2]}, TypeError, "The given array is not contiguous"),
        ((*GOOD, S, None, None, False, 1), {}, TypeError,
         "dijkstra_search() takes from 4 to 7 positional arguments but 8 were given"),
        (GOOD, {}, TypeError, "dijkstra_search() missing 1 required positional argument: 'sources'"),
    ],
)
def test_errors(args, kwargs, exception, message):
    with pytest.raises(exception) as info:
        native.dijkstra_search(*args, **kwargs)
    assert str(info.value).startswith(message)


def test_checks_come_in_parameter_order():
    # a bad source is reported before a bad limit, which comes before a bad target
    with pytest.raises(IndexError, match="source 9"):
        native.dijkstra_search(*GOOD, np.array([9], dtype=I64), -1.0, np.array([9], dtype=I64))
    with pytest.raises(ValueError, match="limit"):
        native.dijkstra_search(*GOOD, S, -1.0, np.array([9], dtype=I64))


def test_tree_oracle_holds_on_prefixes(rng):
    graph = random_csr(rng, 200, 1000, integer_weights=True)
    dist, pred = dijkstra_search(*graph, np.array([11]), 6.0)
    assert_shortest_path_tree(graph[0], graph[1], graph[2], 11, *dijkstra(*graph, 11))
    full = dijkstra(*graph, 11)
    settled_agree(dist[0], pred[0], *full)


@pytest.mark.parametrize("rounding", [None, 0])
def test_large_grid_where_dijkstra_uses_its_buckets(rounding):
    # dijkstra moves to buckets on crowded heaps; the stopping search stays on the
    # heap, and must still agree bit for bit
    from quorvandelix.graphs import grid_graph

    indptr, indices, weights = grid_graph(300, 300, seed=3)
    if rounding is not None:
        weights = np.round(weights, rounding)
    graph = (indptr, indices, weights)
    sources = np.array([0, 45150, 89999], dtype=I64)
    dist, pred = dijkstra_search(*graph, sources)
    want_dist, want_pred = dijkstra_multisource(*graph, sources)
    assert bits(dist) == bits(want_dist) and np.array_equal(pred, want_pred)
    near, near_pred, nearest = dijkstra_nearest(*graph, sources)
    assert bits(near) == bits(want_dist.min(axis=0))
    stopped, stopped_pred = dijkstra_search(*graph, sources[1:2], None, np.array([45160]))
    settled_agree(stopped[0], stopped_pred[0], want_dist[1], want_pred[1])
    assert np.isfinite(stopped[0]).sum() < 2000
