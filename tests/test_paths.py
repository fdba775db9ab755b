"""reconstruct_path and reconstruct_paths: paths that follow the predecessors from the
source, empty for unreachable targets, and clear errors for malformed input."""

import numpy as np
import pytest

from quorvandelix import dijkstra, dijkstra_multisource, reconstruct_path, reconstruct_paths

from conftest import random_csr

# 0 -> 1 -> 2 -> 4 and 0 -> 3; vertex 5 unreachable.
PRED = np.array([-1, 0, 1, 0, 2, -1], dtype=np.int32)


@pytest.mark.parametrize(
    "target, source, path",
    [
        (4, None, [0, 1, 2, 4]),
        (3, None, [0, 3]),
        (0, None, [0]),  # the source: it is some vertex's predecessor
        (5, None, []),
        (4, 0, [0, 1, 2, 4]),
        (0, 0, [0]),
        (5, 0, []),
        (np.int64(2), np.int32(0), [0, 1, 2]),
    ],
)
def test_small_tree(target, source, path):
    got = reconstruct_path(PRED, target, source=source)
    assert got.dtype == PRED.dtype
    np.testing.assert_array_equal(got, path)
    [many] = reconstruct_paths(PRED, [target], source=source)
    assert many.dtype == PRED.dtype
    np.testing.assert_array_equal(many, path)


def test_source_that_reaches_nothing_needs_the_source_argument():
    pred = np.full(3, -1, dtype=np.int32)
    # Without `source`, vertex 1 looks exactly like an unreachable vertex.
    assert reconstruct_path(pred, 1).size == 0
    np.testing.assert_array_equal(reconstruct_path(pred, 1, source=1), [1])
    assert reconstruct_path(pred, 2, source=1).size == 0
    paths = reconstruct_paths(pred, [0, 1, 2], source=1)
    assert [p.tolist() for p in paths] == [[], [1], []]


def check_path(path, graph, source, target, dist, pred):
    indptr, indices, weights = graph
    if not np.isfinite(dist[target]):
        assert path.size == 0
        return
    assert path[0] == source and path[-1] == target
    assert len(set(path.tolist())) == len(path)
    total = 0.0
    for u, v in zip(path[:-1].tolist(), path[1:].tolist()):
        assert pred[v] == u
        heads = indices[indptr[u]:indptr[u + 1]]
        total += weights[indptr[u]:indptr[u + 1]][heads == v].min()
    assert total == dist[target]  # summed in path order, as the search did


@pytest.mark.parametrize("seed", range(4))
def test_paths_on_random_graphs(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 150))
    graph = random_csr(rng, n, int(rng.integers(0, 3 * n)), integer_weights=seed % 2 == 0)
    source = int(rng.integers(0, n))
    dist, pred = dijkstra(*graph, source)
    targets = np.concatenate([np.arange(n), rng.integers(0, n, 20)])  # repeats too
    together = reconstruct_paths(pred, targets)
    with_source = reconstruct_paths(pred, targets, source=source)
    assert len(together) == len(with_source) == len(targets)
    for target, path, path_s in zip(targets.tolist(), together, with_source):
        single = reconstruct_path(pred, target, source=source)
        check_path(single, graph, source, target, dist, pred)
        np.testing.assert_array_equal(path_s, single)
        if np.isfinite(dist[target]) and (target != source or np.any(pred >= 0)):
            np.testing.assert_array_equal(path, single)  # inferring the source works here
        np.testing.assert_array_equal(reconstruct_path(pred, target), path)


def test_rows_of_a_multi_source_result():
    rng = np.random.default_rng(9)
    graph = random_csr(rng, 80, 300)
    sources = np.array([3, 50, 3])
    dist, pred = dijkstra_multisource(*graph, sources)
    for row, source in enumerate(sources.tolist()):
        for target in range(80):
            check_path(reconstruct_path(pred[row], target, source=source), graph, source, target, dist[row], pred[row])


def test_long_chain_and_empty_targets():
    n = 5000
    pred = np.arange(-1, n - 1, dtype=np.int64)  # 0 -> 1 -> ... -> n - 1
    np.testing.assert_array_equal(reconstruct_path(pred, n - 1), np.arange(n))
    paths = reconstruct_paths(pred, [n - 1, 0, 10])
    assert [len(p) for p in paths] == [n, 1, 11]
    np.testing.assert_array_equal(paths[0], np.arange(n))
    assert reconstruct_paths(pred, []) == []


@pytest.mark.parametrize(
    "pred, target, kwargs, exception, message",
    [
        (PRED, 6, {}, IndexError, "target 6 is out of range for graph with 6 vertices"),
        (PRED, -1, {}, IndexError, "target -1 is out of range for graph with 6 vertices"),
        (PRED, 4, {"source": 9}, IndexError, "source 9 is out of range for graph with 6 vertices"),
        (PRED, 4, {"source": 1}, ValueError, "the predecessors lead to target 4 from vertex 0, not from source 1"),
        (PRED, 1.0, {}, TypeError, "argument 'target': 'float' object cannot be interpreted as an integer"),
        (np.array([[-1, 0]]), 1, {}, TypeError,
         "argument 'predecessors': expected a 1-D array of integers, got a 2-D int64 array; "
         "pass one row predecessors[i] of a multi-source result"),
        (np.array([-1.0, 0.0]), 1, {}, TypeError,
         "argument 'predecessors': expected a 1-D array of integers, got a 1-D float64 array"),
        (np.array([-1, 2, 1]), 1, {}, ValueError, "predecessors contain a cycle reachable from vertex 1"),
        (np.array([1, 0]), 0, {}, ValueError, "predecessors contain a cycle reachable from vertex 0"),
        (np.array([-1, 7, 1]), 2, {}, ValueError, "predecessors[1] = 7 is out of range; entries must be in [-1, 3)"),
        (np.array([-1, -2, 1]), 2, {}, ValueError, "predecessors[1] = -2 is out of range; entries must be in [-1, 3)"),
        (np.array([-1, 2]), 1, {}, ValueError, "predecessors[1] = 2 is out of range; entries must be in [-1, 2)"),
    ],
)
def test_errors(pred, target, kwargs, exception, message):
    with pytest.raises(exception) as info:
        reconstruct_path(pred, target, **kwargs)
    assert str(info.value) == message
    if isinstance(target, int):
        with pytest.raises(exception) as info:
            reconstruct_paths(pred, [0, target], **kwargs)
        assert str(info.value) == message


@pytest.mark.parametrize("target", [2**64 - 1, 2**63 + 1, 6])
def test_a_target_out_of_range_is_named_as_given(target):
    message = f"target {target} is out of range for graph with 6 vertices"
    for call in (lambda: reconstruct_path(PRED, np.uint64(target)), lambda: reconstruct_paths(PRED, np.array([target], dtype=np.uint64))):
        with pytest.raises(IndexError) as info:
            call()
        assert str(info.value) == message


def test_vectorised_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'targets': expected a 1-D sequence of ints, got a 2-D int64 array$"):
        reconstruct_paths(PRED, [[1, 2]])
    with pytest.raises(TypeError, match=r"^argument 'targets': expected a 1-D sequence of ints, got a 1-D float64 array$"):
        reconstruct_paths(PRED, [1.5])
