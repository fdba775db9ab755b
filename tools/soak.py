"""Soak test: every native function from many threads at once for a while.

Each thread calls every function in turn (success and error paths) on a few small
graphs and compares each result, bit for bit, with the one computed beforehand on
one thread. Reports calls, mismatches, unexpected exceptions and the growth of the
resident set after the first round. Exit status 1 on any mismatch or unexpected
exception. Run: make soak, or python tools/soak.py [--threads 8] [--seconds 60].
"""

from __future__ import annotations

import argparse
import resource
import threading
import time

import numpy as np

from quorvandelix import _quorvandelix as native
from quorvandelix.graphs import grid_graph, random_graph


def graphs():
    rng = np.random.default_rng(5)
    grid = grid_graph(40, 40, seed=2)
    rounded = (grid[0], grid[1], np.round(grid[2]))  # many equal distances
    sparse = random_graph(2_000, 4, seed=3)
    zeros = (sparse[0], sparse[1], np.where(rng.random(sparse[2].size) < 0.2, 0.0, sparse[2]))
    return {"grid": grid, "rounded": rounded, "random": sparse, "zeros": zeros}


def calls(graph):
    """(name, thunk) for every function: valid calls, then calls that must raise."""
    sources = np.array([0, 5, 17, 0], dtype=np.int64)
    bad_weights = (graph[0], graph[1], np.where(np.arange(graph[2].size) == 3, -1.0, graph[2]))
    n = len(graph[0]) - 1
    valid = [
        ("dijkstra", lambda: native.dijkstra(*graph, 7)),
        ("bmssp", lambda: native.bmssp(*graph, 7, seed=3)),
        ("bmssp_instrumented", lambda: native.bmssp_instrumented(*graph, 7, seed=3)),
        ("dijkstra_multisource", lambda: native.dijkstra_multisource(*graph, sources)),
        ("bmssp_multisource", lambda: native.bmssp_multisource(*graph, sources, seed=1)),
    ] + [
        (f"bmssp_variant {variant}", lambda variant=variant: native.bmssp_variant(*graph, 7, variant, seed=2))
        for variant in ("tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast", "hybrid:2:16")
    ]
    failing = [
        ("dijkstra source", lambda: native.dijkstra(*graph, n), IndexError),
        ("dijkstra weight", lambda: native.dijkstra(*bad_weights, 0), ValueError),
        ("bmssp weight", lambda: native.bmssp(*bad_weights, 0), ValueError),
        ("bmssp_variant name", lambda: native.bmssp_variant(*graph, 0, "nope"), ValueError),
        ("multisource source", lambda: native.dijkstra_multisource(*graph, np.array([0, -1])), IndexError),
        ("bmssp_multisource weight", lambda: native.bmssp_multisource(*bad_weights, sources), ValueError),
    ]
    return valid, failing


def same(a, b):
    return len(a) == len(b) and all(
        x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes() for x, y in zip(a, b)
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()

    work = []
    for graph_name, graph in graphs().items():
        valid, failing = calls(graph)
        work += [(f"{graph_name}: {name}", thunk, thunk()) for name, thunk in valid]
        work += [(f"{graph_name}: {name}", thunk, error) for name, thunk, error in failing]

    counts = [0] * args.threads
    problems = []
    deadline = time.monotonic() + args.seconds
    warm = threading.Barrier(args.threads + 1)

    def soak(index):
        first = True
        while first or time.monotonic() < deadline:
            for name, thunk, expected in work:
                try:
                    got = thunk()
                except Exception as exc:  # noqa: BLE001 - every kind is checked
                    if not (isinstance(expected, type) and isinstance(exc, expected)):
                        problems.append(f"{name}: {type(exc).__name__}: {exc}")
                else:
                    if isinstance(expected, type) or not same(got, expected):
                        problems.append(f"{name}: a different result")
                counts[index] += 1
            if first:
                first = False
                warm.wait()

    threads = [threading.Thread(target=soak, args=(i,)) for i in range(args.threads)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    warm.wait()
    rss_warm = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start
    rss_end = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"soak: {args.threads} threads, {elapsed:.1f} s, {sum(counts)} calls over {len(work)} call kinds")
    print(f"soak: peak resident set {rss_warm} KiB after the first round, {rss_end} KiB at the end "
          f"(+{rss_end - rss_warm} KiB)")
    print(f"soak: {len(problems)} mismatches or unexpected exceptions")
    for problem in problems[:20]:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    raise SystemExit(main())
