"""Multi-source runs: rows equal to single-source calls, check order, (k, n) views, threads."""

import inspect
import os
import shutil
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import quorvandelix
from quorvandelix import _quorvandelix as native
from quorvandelix import bmssp, bmssp_multisource, dijkstra, dijkstra_multisource

from conftest import assert_shortest_path_tree, csr, random_csr

I64, I32, F64 = np.int64, np.int32, np.float64
INF, NAN = np.inf, np.nan
WEIGHT = "negative or NaN edge weight encountered; weights must be >= 0"
NOT_CONTIGUOUS = "The given array is not contiguous"
TESTS_DIR = os.path.dirname(os.path.abspath(__file__))


def src(*values):
    return np.array(values, dtype=I64)


def small(w01=1.0, w02=4.0, w12=2.0):
    """0 -> 1, 0 -> 2, 1 -> 2; vertex 3 isolated."""
    return csr(4, [(0, 1, w01), (0, 2, w02), (1, 2, w12)])


def raw(indptr, indices, weights):
    return np.array(indptr, dtype=I64), np.array(indices, dtype=I32), np.array(weights, dtype=F64)


def bits(array):
    """The array's bytes as unsigned integers, so that -0.0 != 0.0 and NaN payloads count."""
    return array.view(np.uint64 if array.dtype.itemsize == 8 else np.uint32)


def assert_rows_equal_single(single, graph, sources, dist, pred, **kwargs):
    n = len(graph[0]) - 1
    assert dist.shape == pred.shape == (len(sources), n)
    for i, s in enumerate(sources):
        d, p = single(*graph, int(s), **kwargs)
        np.testing.assert_array_equal(bits(dist[i]), bits(d), err_msg=f"row {i}, source {s}")
        np.testing.assert_array_equal(pred[i], p, err_msg=f"row {i}, source {s}")


def parameters(function):
    return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]


def test_docstrings_and_signatures():
    assert str(inspect.signature(native.dijkstra_multisource)) == "(indptr, indices, weights, sources)"
    assert str(inspect.signature(native.bmssp_multisource)) == "(indptr, indices, weights, sources, seed=0)"
    assert native.dijkstra_multisource.__doc__ == (
        "Multi-source Dijkstra, parallel over sources (oneTBB). Returns flat\n"
        "`(distances: float64[k*n], predecessors: int32[k*n])`; row `i` is the\n"
        "single-source result for `sources[i]` (bit-identical to `dijkstra`).\n"
        "The Python wrapper reshapes to `(k, n)`."
    )
    assert native.bmssp_multisource.__doc__ == (
        "Multi-source BMSSP, parallel over sources (oneTBB). Same contract as\n"
        "[`dijkstra_multisource_py`]; every row uses the same pivot `seed` its\n"
        "single-source `bmssp` call would."
    )
    assert {"dijkstra_multisource", "bmssp_multisource"} <= set(native.__all__)
    for wrapper in (dijkstra_multisource, bmssp_multisource):  # the same parameters, annotated
        assert parameters(wrapper) == parameters(getattr(native, wrapper.__name__))
    assert {"dijkstra_multisource", "bmssp_multisource"} <= set(quorvandelix.__all__)


@pytest.mark.parametrize("seed", range(6))
def test_dijkstra_rows_equal_single_source_calls(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 300))
    graph = random_csr(rng, n, int(rng.integers(0, 4 * n)), integer_weights=seed % 2 == 0)
    # Repeats, both ends of the range, and more rows than workers.
    sources = np.concatenate([rng.integers(0, n, 40), [0, n - 1, 0, n - 1]]).astype(I64)
    dist, pred = dijkstra_multisource(*graph, sources)
    assert_rows_equal_single(dijkstra, graph, sources, dist, pred)


@pytest.mark.parametrize("seed", range(6))
def test_bmssp_rows_equal_single_source_calls(seed):
    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(1, 300))
    graph = random_csr(rng, n, int(rng.integers(0, 4 * n)), integer_weights=seed % 2 == 0)
    sources = np.concatenate([rng.integers(0, n, 24), [0, n - 1, 0]]).astype(I64)
    pivot_seed = [0, 1, 7, 2**64 - 1, 12345, 2**63][seed]
    dist, pred = bmssp_multisource(*graph, sources, pivot_seed)
    assert_rows_equal_single(bmssp, graph, sources, dist, pred, seed=pivot_seed)
    for i, s in enumerate(sources):
        assert_shortest_path_tree(*graph, int(s), dist[i], pred[i])


def test_bmssp_rows_take_the_given_seed_on_a_graph_whose_trees_depend_on_it():
    # Weights that vanish into larger sums leave ties for the pivots' draws to
    # break: seeds 0 and 1 give vertex 1134 different predecessors from 1450.
    from weight_families import random_graph

    rng = np.random.default_rng([4, 7])
    graph = random_graph(rng, "tiny-and-huge", n=3000, m=12000)
    assert not np.array_equal(bmssp(*graph, 1450, 0)[1], bmssp(*graph, 1450, 1)[1])
    sources = np.array([1450, 0, 1450, 1450], dtype=I64)
    for pivot_seed in (0, 1):
        dist, pred = bmssp_multisource(*graph, sources, pivot_seed)
        assert_rows_equal_single(bmssp, graph, sources, dist, pred, seed=pivot_seed)


def test_rows_match_on_a_grid_with_ties_and_unreachable_vertices():
    from quorvandelix.graphs import grid_graph

    indptr, indices, weights = grid_graph(30, 40, seed=3)
    weights = np.floor(weights)  # many equal distances: the predecessors follow the tie rules
    weights[::17] = -0.0
    weights[5::23] = INF  # Dijkstra only: some vertices behind these may become unreachable
    graph = (indptr, indices, weights)
    sources = np.arange(0, 1200, 37, dtype=I64)
    assert_rows_equal_single(dijkstra, graph, sources, *dijkstra_multisource(*graph, sources))
    finite = (indptr, indices, np.where(np.isinf(weights), 1.0, weights))
    assert_rows_equal_single(bmssp, finite, sources, *bmssp_multisource(*finite, sources, 3), seed=3)


def test_omitted_seed_is_zero(rng):
    graph = random_csr(rng, 200, 800, integer_weights=True)
    sources = rng.integers(0, 200, 10).astype(I64)
    omitted = native.bmssp_multisource(*graph, sources)
    for given in (native.bmssp_multisource(*graph, sources, 0), native.bmssp_multisource(*graph, sources, seed=0)):
        np.testing.assert_array_equal(bits(omitted[0]), bits(given[0]))
        np.testing.assert_array_equal(omitted[1], given[1])


@pytest.mark.parametrize("function", [native.dijkstra_multisource, native.bmssp_multisource])
def test_native_results_are_flat_owning_arrays(function):
    graph = small()
    dist, pred = function(*graph, src(0, 3, 1))
    assert dist.shape == pred.shape == (12,)
    assert (dist.dtype, pred.dtype) == (F64, I32)
    for array in (dist, pred):
        assert array.flags.c_contiguous and array.flags.writeable and not array.flags.owndata
    np.testing.assert_array_equal(dist, [0, 1, 3, INF, INF, INF, INF, 0, INF, 0, 2, INF])
    np.testing.assert_array_equal(pred, [-1, 0, 1, -1, -1, -1, -1, -1, -1, -1, 1, -1])


@pytest.mark.parametrize("function", [dijkstra_multisource, bmssp_multisource])
def test_wrapper_reshapes_without_copying(function):
    graph = small()
    dist, pred = function(*graph, src(2, 0))
    assert dist.shape == pred.shape == (2, 4)
    assert (dist.dtype, pred.dtype) == (F64, I32)
    for array in (dist, pred):
        assert array.base is not None and array.base.ndim == 1 and array.base.size == 8
        assert np.shares_memory(array, array.base)
        assert array.flags.c_contiguous and array.flags.writeable
    np.testing.assert_array_equal(dist, [[INF, INF, 0, INF], [0, 1, 3, INF]])
    np.testing.assert_array_equal(pred, [[-1, -1, -1, -1], [-1, 0, 1, -1]])
    dist[0, 0] = 5.0  # the result is the caller's; a later call is unaffected
    assert function(*graph, src(2))[0][0, 0] == INF


@pytest.mark.parametrize("function", [dijkstra_multisource, bmssp_multisource])
@pytest.mark.parametrize(
    "graph, shape",
    [
        (small(), (0, 4)),
        (raw([0], [], []), (0, 0)),
        # No row runs, so nothing reads the weights.
        (small(w01=-1.0), (0, 4)),
        (small(w12=NAN), (0, 4)),
    ],
)
def test_empty_sources(function, graph, shape):
    dist, pred = function(*graph, src())
    assert dist.shape == pred.shape == shape
    assert (dist.dtype, pred.dtype) == (F64, I32)


G = small()


@pytest.mark.parametrize("layer", ["native", "package"])
@pytest.mark.parametrize(
    "name, args, kwargs, exception, message",
    [
        ("dijkstra_multisource", (*G, src(0), 0), {}, TypeError,
         "dijkstra_multisource() takes 4 positional arguments but 5 were given"),
        ("bmssp_multisource", (*G, src(0), 0, 0), {}, TypeError,
         "bmssp_multisource() takes from 4 to 5 positional arguments but 6 were given"),
        ("dijkstra_multisource", (*G, src(0)), {"seed": 0}, TypeError,
         "dijkstra_multisource() got an unexpected keyword argument 'seed'"),
        ("bmssp_multisource", G, {}, TypeError,
         "bmssp_multisource() missing 1 required positional argument: 'sources'"),
        ("dijkstra_multisource", (*G, src(0)), {"sources": src(0)}, TypeError,
         "dijkstra_multisource() got multiple values for argument 'sources'"),
    ],
)
def test_binding_errors(layer, name, args, kwargs, exception, message):
    function = getattr(native if layer == "native" else quorvandelix, name)
    with pytest.raises(exception) as info:
        function(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("name", ["dijkstra_multisource", "bmssp_multisource"])
@pytest.mark.parametrize(
    "args, exception, prefix",
    [
        ((*G, [0, 1]), TypeError, "argument 'sources': 'list' object cannot be converted to "),
        ((*G, np.array([0, 1], dtype=I32)), TypeError, "argument 'sources': 'ndarray' object cannot be converted to "),
        ((*G, src(0, 1).reshape(1, 2)), TypeError, "argument 'sources': 'ndarray' object cannot be converted to "),
        ((*G, 0), TypeError, "argument 'sources': 'int' object cannot be converted to "),
        # Every conversion comes before any contiguity check.
        ((G[0][::2], *G[1:], [0]), TypeError, "argument 'sources': "),
        ((*G, np.arange(8, dtype=I64)[::2]), TypeError, NOT_CONTIGUOUS),
        # Contiguity comes before the shape checks.
        ((np.array([], dtype=I64), *G[1:], np.arange(8, dtype=I64)[::-1]), TypeError, NOT_CONTIGUOUS),
        ((G[0], G[1], np.zeros(6)[::2], src(9)), TypeError, NOT_CONTIGUOUS),
    ],
)
def test_conversion_and_contiguity_errors(name, args, exception, prefix):
    with pytest.raises(exception) as info:
        getattr(native, name)(*args)
    assert type(info.value) is exception and str(info.value).startswith(prefix)


@pytest.mark.parametrize(
    "seed, exception, prefix",
    [(-1, OverflowError, ""), (2**64, OverflowError, ""), (None, TypeError, "argument 'seed': "),
     (1.0, TypeError, "argument 'seed': ")],
)
def test_seed_errors(seed, exception, prefix):
    for function in (native.bmssp_multisource, bmssp_multisource):
        with pytest.raises(exception) as info:
            function(*G, src(0), seed)
        assert type(info.value) is exception and str(info.value).startswith(prefix)
    # The seed is converted before the contiguity check.
    with pytest.raises(OverflowError):
        native.bmssp_multisource(*G, np.arange(4, dtype=I64)[::2], -1)


def test_sources_accept_read_only_and_fortran_arrays(rng):
    graph = random_csr(rng, 50, 200)
    sources = np.asfortranarray(rng.integers(0, 50, 7).astype(I64))
    expected = dijkstra_multisource(*graph, sources)
    for array in (*graph, sources):
        array.flags.writeable = False
    for function in (dijkstra_multisource, bmssp_multisource):
        dist, pred = function(*graph, sources)
        assert dist.shape == (7, 50)
    np.testing.assert_array_equal(dijkstra_multisource(*graph, sources)[1], expected[1])


def test_failure_returns_nothing_and_keeps_no_state(rng):
    # Every row fails on the same weight; a corrected graph then gives full rows.
    indptr, indices, weights = random_csr(rng, 500, 3000)
    sources = rng.integers(0, 500, 64).astype(I64)
    bad = weights.copy()
    bad[-1] = -2.0
    for function in (dijkstra_multisource, bmssp_multisource):
        with pytest.raises(ValueError, match="^negative or NaN edge weight encountered; weights must be >= 0$"):
            function(indptr, indices, bad, sources)
    assert_rows_equal_single(dijkstra, (indptr, indices, weights), sources,
                             *dijkstra_multisource(indptr, indices, weights, sources))


def test_python_threads_run_calls_side_by_side(rng):
    graph = random_csr(rng, 2000, 10000)
    sources = rng.integers(0, 2000, 8).astype(I64)
    expected = {f: f(*graph, sources) for f in (dijkstra_multisource, bmssp_multisource)}
    results = {}

    def work(i, function):
        results[i] = (function, function(*graph, sources))

    threads = [threading.Thread(target=work, args=(i, f)) for i, f in enumerate(list(expected) * 3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 6
    for function, (dist, pred) in results.values():
        np.testing.assert_array_equal(bits(dist), bits(expected[function][0]))
        np.testing.assert_array_equal(pred, expected[function][1])


DIGEST_SCRIPT = textwrap.dedent(
    """
    import hashlib, sys
    import numpy as np
    sys.path.insert(0, {tests_dir!r})
    from conftest import random_csr
    from quorvandelix import bmssp_multisource, dijkstra_multisource

    rng = np.random.default_rng(99)
    graph = random_csr(rng, 1500, 7500, integer_weights=True)
    sources = np.concatenate([rng.integers(0, 1500, 60), [5, 5, 5]]).astype(np.int64)
    for function in (dijkstra_multisource, bmssp_multisource):
        digest = hashlib.sha256()
        for array in function(*graph, sources):
            digest.update(array.tobytes())
        print(function.__name__, digest.hexdigest())
    # trees that depend on the seed, so that a row drawing from another one shows
    from weight_families import random_graph
    tied = random_graph(np.random.default_rng([4, 7]), "tiny-and-huge", n=3000, m=12000)
    digest = hashlib.sha256()
    for array in bmssp_multisource(*tied, np.array([1450, 7] * 16, dtype=np.int64), 1):
        digest.update(array.tobytes())
    print("seed-dependent", digest.hexdigest())
    bad = graph[2].copy()
    bad[1234] = np.nan
    for function in (dijkstra_multisource, bmssp_multisource):
        try:
            function(graph[0], graph[1], bad, sources)
        except ValueError as error:
            print(function.__name__, "ValueError", error)
    """
)


def run_digests(prefix):
    script = DIGEST_SCRIPT.format(tests_dir=TESTS_DIR)
    result = subprocess.run([*prefix, sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.skipif(shutil.which("taskset") is None, reason="needs taskset")
def test_same_results_with_one_worker_and_with_all_cores():
    cpu = min(os.sched_getaffinity(0))
    one_worker = run_digests(["taskset", "-c", str(cpu)])
    all_cores = run_digests([])
    assert one_worker == all_cores
    assert one_worker.count("ValueError " + WEIGHT) == 2
