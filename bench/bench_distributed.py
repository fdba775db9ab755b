"""Many sources on a two-worker Dask cluster against the same rows computed locally.

One run, round-robin, on one graph of about 10^6 arcs and 1,024 sources:
  local      qv.dijkstra_multisource: every row in this process, on every core;
  gathered   qd.distances(..., return_predecessors=True) on a 2-worker LocalCluster
             (127.0.0.1, one Dask thread per worker, each task on every core),
             distances and predecessors brought back into this process by .compute();
  kept       the same rows persisted on the workers (nothing comes back);
  nearest    qd.nearest: distance to, and index of, the nearest source, reduced on the workers.
Ratios are over `local`; the target for `gathered` is at most 1.25. The gathered rows are
checked bit for bit against the local ones before any time counts, and after every cluster
run the graph's deliveries are counted from the scheduler's event log (replications) and
the workers' transfer logs (fetches by tasks): each worker should get it exactly once.
The cluster runs without Dask's active memory manager, which would drop the scattered
copies that no task needs yet (--keep-amm keeps it, to see the fetches that follow).

Run: .venv/bin/python bench/bench_distributed.py [--family random|grid|rmat] [--sources K]
     [--repeats N] [--chunk ROWS] [--keep-amm]
"""

from __future__ import annotations

import argparse
import os
import time

import dask
import distributed
import numpy as np
from distributed import Client, LocalCluster, futures_of, wait

import quorvandelix as qv
import quorvandelix.distributed as qd
from common import median_times
from suite.graphs import FAMILIES, graph_cases, multi_sources


def graph_deliveries(client, key):
    """(replications of `key` per worker, fetches of `key` by tasks per worker)."""
    workers = list(client.scheduler_info()["workers"])
    replicated = {w: 0 for w in workers}
    for worker in workers:
        for _, event in client.get_events(worker):
            if event.get("action") == "replicate-add" and key in event["who_has"]:
                replicated[worker] += 1
    logs = client.run(lambda dask_worker: [list(t["keys"]) for t in dask_worker.transfer_incoming_log])
    fetched = {w: sum(key in keys for keys in logs.get(w, [])) for w in workers}
    return replicated, fetched


def scattered_to_all(client, lazy):
    """The key of the graph `lazy` depends on, after checking that every worker holds it."""
    [graph] = futures_of(lazy)  # the scattered graph is the only future the rows depend on
    holders = set(client.who_has([graph])[graph.key])
    if holders != set(client.scheduler_info()["workers"]):
        print(f"  the graph is held by {len(holders)} worker(s) only when the computation starts")
    return graph.key


def arrivals(client, key):
    """How often the graph reached each worker: (by the scatter or its replication, by
    a task's fetch), the scatter's own target being the worker with neither."""
    replicated, fetched = graph_deliveries(client, key)
    return [(replicated[w] + (replicated[w] == 0), fetched[w]) for w in sorted(replicated)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--family", choices=FAMILIES, default="random", help="graph family (10^6 arcs)")
    parser.add_argument("--sources", type=int, default=1024, help="number of sources K (default: 1024)")
    parser.add_argument("--repeats", type=int, default=3, help="timed runs of each entry (default: 3)")
    parser.add_argument("--chunk", type=int, default=None, help="sources per block (default: about 64 MiB)")
    parser.add_argument("--keep-amm", action="store_true", help="keep Dask's active memory manager on")
    args = parser.parse_args()

    [case] = graph_cases([args.family], ["1e6"])
    graph = case.make()
    n, m = len(graph[0]) - 1, len(graph[1])
    sources = multi_sources(graph[0], args.sources)
    print(f"numpy {np.__version__}, dask {dask.__version__}, distributed {distributed.__version__}, "
          f"quorvandelix {qv.__version__}, {len(os.sched_getaffinity(0))} CPUs, load {os.getloadavg()[0]:.2f}")
    print(f"graph {case.family} ({case.parameters}): n={n:,} m={m:,}; {len(sources)} sources")

    with dask.config.set({"distributed.scheduler.active-memory-manager.start": args.keep_amm}):
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0")
    with cluster, Client(cluster) as client:
        print(f"cluster: 2 workers x 1 thread, active memory manager {'on' if args.keep_amm else 'off'}, "
              f"dashboard {client.dashboard_link}")
        results = {}
        deliveries = []

        def local():
            results["local"] = qv.dijkstra_multisource(*graph, sources)

        def gathered():
            lazy = qd.distances(graph, sources, client=client, chunk=args.chunk, return_predecessors=True)
            key = scattered_to_all(client, lazy[0])
            results["gathered"] = dask.compute(*lazy)
            deliveries.append(arrivals(client, key))
            results["chunks"] = lazy[0].chunks[0]

        def kept():
            lazy = qd.distances(graph, sources, client=client, chunk=args.chunk, return_predecessors=True)
            key = scattered_to_all(client, lazy[0])
            persisted = client.persist(list(lazy))
            wait(futures_of(persisted))
            deliveries.append(arrivals(client, key))
            del persisted

        def nearest():
            results["nearest"] = dask.compute(*qd.nearest(graph, sources, client=client, chunk=args.chunk))

        start = time.perf_counter()
        times = median_times({"local": local, "gathered": gathered, "kept": kept, "nearest": nearest},
                             args.repeats)
        elapsed = time.perf_counter() - start

        want_dist, want_pred = results["local"]
        dist, pred = results["gathered"]
        if not (np.array_equal(dist.view(np.uint64), want_dist.view(np.uint64)) and np.array_equal(pred, want_pred)):
            raise SystemExit("cluster rows differ from the local rows; timing is meaningless")
        best, which = results["nearest"]
        if not (np.array_equal(best, want_dist.min(axis=0))
                and np.array_equal(which, np.where(np.isinf(best), -1, want_dist.argmin(axis=0)))):
            raise SystemExit("nearest differs from the local rows' column minimum; timing is meaningless")

    chunks = results["chunks"]
    print(f"blocks: {len(chunks)} of {chunks[0]} sources ({chunks[0] * n * 12 / 2**20:.0f} MiB with predecessors)")
    print(f"{'entry':<10} {'median':>9} {'x local':>8}")
    for name in ["local", "gathered", "kept", "nearest"]:
        print(f"{name:<10} {times[name]:>8.2f}s {times[name] / times['local']:>8.2f}")
    print(f"overhead ratio (gathered / local): {times['gathered'] / times['local']:.2f} (target <= 1.25)")
    print(f"graph arrivals at the two workers, (by scatter or replication, by a task's fetch), "
          f"in each of {len(deliveries)} cluster runs: {deliveries}")
    print(f"total {elapsed:.0f}s, load {os.getloadavg()[0]:.2f} at the end")


if __name__ == "__main__":
    main()
