"""quorvandelix.distributed on a local two-worker Dask cluster (127.0.0.1, one thread per
worker) and on Dask's threaded scheduler: rows bit-identical to the local calls for every
method and block layout, the reductions against the full matrix, the local call's errors,
the graph sent to each worker once, and a worker killed in the middle of a run."""

import array
import contextlib
import os
import re
import signal
import subprocess
import sys
import threading
import time

import dask
import networkx as nx
import numpy as np
import psutil
import pytest
import scipy.sparse as sp
import zarr
from dask.sizeof import sizeof
from distributed import Client, LocalCluster, futures_of, wait

import quorvandelix as qv
import quorvandelix.distributed as qd
from quorvandelix.distributed._blocks import HeldGraph
from quorvandelix.graphs import grid_graph

from conftest import random_csr

pytestmark = pytest.mark.timeout(300)

F64, I32, I64 = np.float64, np.int32, np.int64
RESULT_TIMEOUT = 120  # seconds for any one result, or a cluster start, on a loaded machine
METHODS = ["dijkstra", "bmssp"] + [f"variant:{name}" for name in
                                    ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast", "hybrid:1:4"]]


def start_cluster(**config):
    threads = set(threading.enumerate())
    with dask.config.set(config):
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0", worker_dashboard_address=None)
    return threads, cluster, Client(cluster, set_as_default=False, timeout=RESULT_TIMEOUT)


# Pools that dask, distributed and zarr start once and keep for the life of the process.
PROCESS_POOLS = ("ThreadPoolExecutor-", "Dask-Offload", "zarr_io", "asyncio_")


def stop_cluster(threads, cluster, client):
    """Closes the cluster and checks that its worker processes and threads are gone."""
    workers = [psutil.Process(pid) for pid in client.run(os.getpid).values()]
    client.close(timeout=RESULT_TIMEOUT)
    cluster.close(timeout=RESULT_TIMEOUT)
    _, alive = psutil.wait_procs(workers, timeout=RESULT_TIMEOUT)
    assert not alive, "worker processes outlived the cluster"

    def leftover():
        new = set(threading.enumerate()) - threads
        return sorted(t.name for t in new if not t.name.startswith(PROCESS_POOLS))
    deadline = time.monotonic() + 10
    while leftover() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not leftover(), "threads outlived the cluster"


@pytest.fixture(scope="module")
def client():
    # Without the active memory manager the scheduler never drops a copy of the graph
    # while no task needs it, so the deliveries counted below are the scatter's alone.
    threads, cluster, client = start_cluster(**{"distributed.scheduler.active-memory-manager.start": False})
    yield client
    stop_cluster(threads, cluster, client)


@pytest.fixture(params=["cluster", "threads"])
def run(request):
    """Computes lazy arrays together: on the cluster through the client given to the
    function under test, or on the threaded scheduler with no client anywhere."""
    if request.param == "threads":
        return lambda function, *args, **kwargs: dask.compute(function(*args, **kwargs), scheduler="threads")[0]
    client = request.getfixturevalue("client")

    def on_cluster(function, *args, **kwargs):
        return result_of(client.compute(function(*args, client=client, **kwargs)))
    return on_cluster


def result_of(futures):
    if isinstance(futures, list):
        return [future.result(timeout=RESULT_TIMEOUT) for future in futures]
    return futures.result(timeout=RESULT_TIMEOUT)


def bits(array):
    return array.view(np.uint64 if array.dtype.itemsize == 8 else np.uint32)


def assert_same(got, want):
    assert (got.dtype, got.shape) == (want.dtype, want.shape)
    np.testing.assert_array_equal(bits(got), bits(want))


def tie_graph(seed=5, n=60, m=300):
    """Integer weights (many equal paths), zeros, self-loops, parallel edges, unreachable vertices."""
    indptr, indices, weights = random_csr(np.random.default_rng(seed), n, m, integer_weights=True)
    indptr[n - 5:] = indptr[n - 5]  # the last five vertices have no out-arcs
    indices[indices == 54] = 0  # and 54 no in-arcs
    return indptr, indices[:indptr[-1]], weights[:indptr[-1]]


SOURCES = np.array([3, 17, 3, 59, 0, 42, 8, 17, 21, 56, 30], dtype=I64)  # repeats, and 59 has no out-arcs


# ------------------------------------------------------------------------------ rows


@pytest.mark.parametrize("method", METHODS)
def test_rows_equal_the_local_call_for_every_method(run, method):
    graph = tie_graph()
    want = qv.shortest_paths(graph, SOURCES, method=method, seed=11)
    got = run(qd.distances, graph, SOURCES, method=method, seed=11, chunk=4, return_predecessors=True)
    for g, w in zip(got, want):
        assert_same(g, w)


@pytest.mark.parametrize(
    "sources, chunk, row_chunks",
    [
        (SOURCES, 4, (4, 4, 3)),            # uneven final block
        (SOURCES, 1, (1,) * 11),
        (SOURCES, 11, (11,)),
        (SOURCES, 1000, (11,)),              # one block larger than needed
        (SOURCES, "1 KiB", (2, 2, 2, 2, 2, 1)),  # 60 vertices * 8 bytes: two rows per KiB
        ([7], None, (1,)),
        ([], None, (0,)),
        ([9, 9, 9], 2, (2, 1)),
    ],
)
def test_block_layouts(run, sources, chunk, row_chunks):
    graph = tie_graph()
    lazy = qd.distances(graph, sources, chunk=chunk)
    assert (lazy.chunks, lazy.dtype) == ((row_chunks, (60,)), F64)
    want = qv.shortest_paths(graph, sources)
    for got, expected in zip(run(qd.distances, graph, sources, chunk=chunk, return_predecessors=True), want):
        assert_same(got, expected)


def test_one_source_gives_one_row_and_default_blocks_near_64_mib():
    graph = grid_graph(30, 40)
    dist, pred = dask.compute(*qd.distances(graph, 7, return_predecessors=True), scheduler="threads")
    want = qv.shortest_paths(graph, 7)
    assert_same(dist, want[0])
    assert_same(pred, want[1])
    n = 1_000_000  # 8 MB of distances a row, 12 MB with predecessors
    wide = (np.zeros(n + 1, dtype=I64), np.zeros(0, dtype=I32), np.zeros(0))
    assert qd.distances(wide, np.arange(100)).chunks[0] == (8,) * 12 + (4,)
    assert qd.distances(wide, np.arange(100), return_predecessors=True)[1].chunks[0] == (5,) * 20


def test_graphs_of_every_kind_are_converted_on_the_client(run):
    graph = tie_graph()
    matrix = sp.csr_array((graph[2], graph[1], graph[0]), shape=(60, 60)).tocoo()
    labels = nx.relabel_nodes(nx.from_scipy_sparse_array(sp.csr_array(matrix), create_using=nx.DiGraph),
                              {i: f"v{i}" for i in range(60)})
    for g, sources in [(matrix, [4, 1, 4]), (labels, ["v4", "v1", "v4"])]:
        want = qv.shortest_paths(g, sources)
        for got, expected in zip(run(qd.distances, g, sources, chunk=2, return_predecessors=True), want):
            assert_same(got, expected)


# ------------------------------------------------------------------------ reductions


@pytest.mark.parametrize("chunk, split_every", [(1, 2), (3, 8), (100, 4)])
def test_nearest_is_the_column_minimum_and_its_first_row(run, chunk, split_every):
    graph = tie_graph()
    full = qv.shortest_paths(graph, SOURCES, return_predecessors=False)
    best, which = run(qd.nearest, graph, SOURCES, chunk=chunk, split_every=split_every)
    want_best = full.min(axis=0)
    assert_same(best, want_best)
    assert_same(which, np.where(want_best == np.inf, -1, full.argmin(axis=0)).astype(I64))
    assert (which == -1).sum() > 0 and len(set(which[which >= 0].tolist())) > 3  # the graph tests both


@pytest.mark.parametrize("chunk", [1, 4, 100])
def test_closeness_counts_and_sums_each_row(run, chunk):
    graph = tie_graph()
    full = qv.shortest_paths(graph, SOURCES, return_predecessors=False)
    finite = np.isfinite(full)
    counts, totals = run(qd.closeness, graph, SOURCES, chunk=chunk)
    assert_same(counts, finite.sum(axis=1).astype(I64))
    assert_same(totals, np.where(finite, full, 0.0).sum(axis=1))
    count, total = dask.compute(*qd.closeness(graph, 59), scheduler="threads")
    assert (count.shape, int(count), float(total)) == ((), 1, 0.0)


def test_reductions_with_no_sources(run):
    graph = tie_graph()
    best, which = run(qd.nearest, graph, [])
    assert_same(best, np.full(60, np.inf))
    assert_same(which, np.full(60, -1, dtype=I64))
    counts, totals = run(qd.closeness, graph, [])
    assert (counts.shape, totals.shape) == ((0,), (0,))


def test_rows_go_to_zarr_block_by_block(client, tmp_path):
    graph = tie_graph()
    dist, pred = qd.distances(graph, SOURCES, client=client, chunk=4, return_predecessors=True)
    with client.as_current():  # what to_zarr computes with, as under a default client
        dist.to_zarr(str(tmp_path / "dist.zarr"))
        pred.to_zarr(str(tmp_path / "pred.zarr"))
    want = qv.shortest_paths(graph, SOURCES)
    for name, expected in zip(["dist", "pred"], want):
        stored = zarr.open_array(str(tmp_path / f"{name}.zarr"), mode="r")
        assert stored.chunks == (4, 60)
        assert_same(stored[...], expected)


def test_readme_example_runs(client, tmp_path):
    readme = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")
    with open(readme, encoding="utf-8") as handle:
        text = handle.read()
    section = re.search(r"^## Beyond one machine\n(.*?)(?=^## )", text, re.S | re.M)
    assert section, "README section 'Beyond one machine' is missing"
    [code] = re.findall(r"```python\n(.*?)```", section.group(1), re.S)
    connect, store = 'Client("tcp://scheduler-host:8786")', '"od-matrix.zarr"'
    assert connect in code and store in code
    code = code.replace(connect, "cluster_client").replace(store, repr(str(tmp_path / "od-matrix.zarr")))
    graph = tie_graph()
    namespace = {"A": sp.csr_array((graph[2], graph[1], graph[0]), shape=(60, 60)), "cluster_client": client}
    with client.as_current(), np.errstate(all="raise"):  # the example guards its own division
        exec(compile(code, readme, "exec"), namespace)
    full = qv.shortest_paths(namespace["A"], namespace["origins"], return_predecessors=False)
    assert_same(zarr.open_array(str(tmp_path / "od-matrix.zarr"), mode="r")[...], full)
    assert_same(namespace["nearest"], full.min(axis=0))
    assert_same(namespace["reached"], np.isfinite(full).sum(axis=1))


# --------------------------------------------------------------------------- errors


def malformed():
    return (np.array([0, 1, 2], dtype=I64), np.array([1, 5], dtype=I32), np.array([1.0, 1.0]))


# Found on the client, before any task exists.
CLIENT_ERROR_CASES = {
    "negative source first in order": (tie_graph, [1, -1, 99], {}),
    "source past the end": (tie_graph, [1, 60], {}),
    "unknown method": (tie_graph, [1], {"method": "astar"}),
    "negative weight": (lambda: (np.array([0, 1, 1]), np.array([1]), np.array([-2.0])), [0], {}),
    "missing node label": (lambda: nx.path_graph(["a", "b"]), ["a", "zz"], {}),
    "sources of floats": (tie_graph, [1.5], {}),
    "empty indptr, no sources": (lambda: (np.zeros(0, I64), np.zeros(0, I32), np.zeros(0)), [], {}),
    "negative seed for bmssp": (tie_graph, [1], {"method": "bmssp", "seed": -1}),
    "malformed CSR for bmssp": (malformed, [0, 1], {"method": "bmssp"}),
    "unknown variant": (tie_graph, [1, 2], {"method": "variant:nosuch"}),
}
# Those, and the faults that the rows find, in the tasks.
ERROR_CASES = {
    **CLIENT_ERROR_CASES,
    "malformed CSR for dijkstra": (malformed, [0, 1], {}),
    "infinite weight for bmssp": (lambda: (np.array([0, 1, 1]), np.array([1]), np.array([np.inf])), [0, 1],
                                  {"method": "bmssp"}),
}


@pytest.mark.parametrize("case", list(ERROR_CASES))
def test_errors_are_the_local_calls(run, case):
    make, sources, kwargs = ERROR_CASES[case]
    with pytest.raises(Exception) as local:
        qv.shortest_paths(make(), sources, **kwargs)
    for function in (qd.distances, qd.nearest, qd.closeness):
        with pytest.raises(type(local.value)) as remote:
            run(function, make(), sources, **kwargs)
        assert type(remote.value) is type(local.value) and str(remote.value) == str(local.value)


@pytest.mark.parametrize("case", list(CLIENT_ERROR_CASES))
def test_client_side_errors_are_raised_by_the_call_itself(case):
    make, sources, kwargs = CLIENT_ERROR_CASES[case]
    with pytest.raises(Exception) as local:
        qv.shortest_paths(make(), sources, **kwargs)
    for function in (qd.distances, qd.nearest, qd.closeness):
        with pytest.raises(type(local.value)) as call:
            function(make(), sources, **kwargs)
        assert str(call.value) == str(local.value)


@pytest.mark.parametrize("chunk", [0, -3, 2.5, True, "lots", "0 MiB", "-1 kB"])
def test_bad_chunk(chunk):
    with pytest.raises(ValueError, match="chunk must be a positive number of sources or a size such as '64 MiB'"):
        qd.distances(tie_graph(), [1], chunk=chunk)


@pytest.mark.parametrize("split_every", [1, True, 2.0, np.int64(1)])
def test_bad_split_every(split_every):
    with pytest.raises(ValueError, match=r"split_every must be an integer >= 2, got "):
        qd.nearest(tie_graph(), [1], split_every=split_every)


def test_split_every_may_be_a_numpy_integer():
    graph = tie_graph()
    got = dask.compute(*qd.nearest(graph, SOURCES, chunk=1, split_every=np.int64(2)), scheduler="threads")
    want = dask.compute(*qd.nearest(graph, SOURCES, chunk=1), scheduler="threads")
    for a, b in zip(got, want):
        assert_same(a, b)


def as_kind(kind, graph):
    """Fresh copies of the CSR arrays, as NumPy arrays or as array.array buffers."""
    if kind == "numpy":
        return tuple(part.copy() for part in graph)
    return tuple(array.array(code, part.tolist()) for code, part in zip("qid", graph))


@pytest.mark.parametrize("kind", ["numpy", "array.array"])
@pytest.mark.parametrize("placement", ["threads", "cluster", "in-process cluster"])
def test_rows_are_those_of_the_arrays_at_the_call(request, placement, kind):
    """The caller may change its arrays before the rows are computed: a reused buffer of
    sources, or weights scaled in place."""
    indptr, indices, weights = as_kind(kind, tie_graph())
    sources = SOURCES.copy()
    want = qv.shortest_paths((indptr, indices, weights), sources)
    with contextlib.ExitStack() as stack:
        client = None
        if placement == "cluster":
            client = request.getfixturevalue("client")
        elif placement == "in-process cluster":  # its workers share the client's objects
            cluster = stack.enter_context(
                LocalCluster(n_workers=1, threads_per_worker=1, processes=False, dashboard_address="127.0.0.1:0")
            )
            client = stack.enter_context(Client(cluster, set_as_default=False, timeout=RESULT_TIMEOUT))
        lazy = qd.distances((indptr, indices, weights), sources, chunk=2, client=client, return_predecessors=True)
        sources[:] = sources[::-1]
        for i in range(len(weights)):
            weights[i] *= 10
        got = dask.compute(*lazy, scheduler="threads") if client is None else result_of(client.compute(list(lazy)))
    for a, b in zip(got, want):
        assert_same(a, b)


def test_dask_counts_the_graph_by_its_arrays():
    graph = tie_graph()
    assert sizeof(HeldGraph(graph)) >= sum(part.nbytes for part in graph)


# ------------------------------------------------------------ placement of the graph


def graph_deliveries(client, key):
    """How often the graph reached each worker: by the scheduler's replication (its
    event log) or by a task's transfer (the workers' transfer logs)."""
    counts = dict.fromkeys(client.scheduler_info()["workers"], 0)
    for worker in counts:
        for _, event in client.get_events(worker):
            if event.get("action") == "replicate-add" and key in event["who_has"]:
                counts[worker] += 1
    transfers = client.run(lambda dask_worker: [list(t["keys"]) for t in dask_worker.transfer_incoming_log])
    for worker, logs in transfers.items():
        counts[worker] += sum(key in keys for keys in logs)
    return counts


def test_graph_reaches_each_worker_once(client):
    graph = grid_graph(60, 60)
    lazy = qd.distances(graph, np.arange(0, 3600, 100), client=client, chunk=2)  # 18 tasks
    [future] = futures_of(lazy)
    who_has = client.who_has([future])[future.key]
    assert sorted(who_has) == sorted(client.scheduler_info()["workers"])  # scattered to both before any task
    result = result_of(client.compute(lazy))
    assert_same(result, qv.dijkstra_multisource(*graph, np.arange(0, 3600, 100, dtype=I64))[0])
    deliveries = graph_deliveries(client, future.key)
    assert sorted(deliveries.values()) == [0, 1]  # the first worker got it from the scatter itself


def test_default_client_is_used_and_compute_works(client):
    graph = tie_graph()
    with client.as_current():
        lazy = qd.distances(graph, SOURCES, chunk=3)
        assert len(futures_of(lazy)) == 1  # the scattered graph
        got = lazy.compute()
        persisted = lazy.persist()
        assert_same(persisted.compute(), got)
    assert_same(got, qv.shortest_paths(graph, SOURCES, return_predecessors=False))


def test_without_a_client_the_graph_stays_in_the_task_graph():
    lazy = qd.distances(tie_graph(), SOURCES)
    assert futures_of(lazy) == []
    assert any(str(key).startswith("quorvandelix-graph-") for key in dict(lazy.__dask_graph__()))


def test_importing_the_package_does_not_import_dask():
    code = ("import sys, quorvandelix, quorvandelix.api, quorvandelix.cli; "
            "print(sorted(m for m in sys.modules if m.split('.')[0] in ('dask', 'distributed', 'zarr')))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=True)
    assert out.stdout.strip() == "[]"


# ------------------------------------------------------------------- a worker killed


@pytest.fixture
def own_client():
    threads, cluster, client = start_cluster()
    yield client
    stop_cluster(threads, cluster, client)


def test_killed_worker_rows_are_recomputed_bit_for_bit(own_client):
    client = own_client
    graph = grid_graph(300, 300)  # about 10 ms a row; 48 blocks of two rows take seconds
    sources = np.random.default_rng(3).integers(0, 300 * 300, 96).astype(I64)
    lazy = qd.distances(graph, sources, client=client, chunk=2, return_predecessors=True)
    persisted = client.persist(list(lazy))
    blocks = [f for f in futures_of(persisted) if f.key[0].startswith("quorvandelix-distances")]
    assert len(blocks) == 48

    with client.as_current():
        wait(blocks, return_when="FIRST_COMPLETED", timeout=RESULT_TIMEOUT)
    holders = client.who_has([f for f in blocks if f.status == "finished"])
    victim = next(iter(next(w for w in holders.values() if w)))
    pid = client.run(os.getpid)[victim]
    os.kill(pid, signal.SIGKILL)
    unfinished = sum(f.status != "finished" for f in blocks)
    assert unfinished > 0, "the run ended before the worker was killed"

    dist, pred = result_of(client.compute(persisted))
    want_dist, want_pred = qv.dijkstra_multisource(*graph, sources)
    assert_same(dist, want_dist)
    assert_same(pred, want_pred)

    client.wait_for_workers(2, timeout=RESULT_TIMEOUT)
    assert pid not in client.run(os.getpid).values()  # the nanny started a new process

    def times_finished(dask_scheduler):
        counts = {}
        for key, _, finish, *_ in dask_scheduler.transition_log:
            if finish == "memory" and isinstance(key, tuple) and key[0].startswith("quorvandelix-rows"):
                counts[key] = counts.get(key, 0) + 1
        return counts
    assert max(client.run_on_scheduler(times_finished).values()) >= 2  # a lost block was computed again
