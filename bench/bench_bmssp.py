"""BMSSP beside our Dijkstra and scipy's: time ratios and peak resident memory.

Times come from one process, the implementations interleaved round-robin; the
peak resident set of each implementation is measured in a child process of its
own (the high-water mark is reset after the graph is built, so it counts what
the search itself adds on top of the graph).

Run: .venv/bin/python bench/bench_bmssp.py [--repeats N] [--graphs NAME ...]
(grid-100x100 only when named: small enough to stay in cache).
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys

import numpy as np
import scipy
import scipy.sparse.csgraph as csgraph

import quorvandelix as qv
from common import GRAPHS as COMMON_GRAPHS, check_equal, median_times, scipy_matrix
from quorvandelix.graphs import grid_graph, random_graph
from suite.graphs import rmat_graph

GRAPHS = {
    **COMMON_GRAPHS,
    "random-200k-1.6M": lambda: random_graph(200_000, 8, seed=1),
    "rmat-1e6": lambda: rmat_graph(17),
}
# Run on request only. Its transformed graph (2.5 MiB of node records) stays in
# cache, so its ratio is the one without memory stalls.
EXTRA_GRAPHS = {
    "grid-100x100": lambda: grid_graph(100, 100),
}
ALL_GRAPHS = {**GRAPHS, **EXTRA_GRAPHS}


def runners(graph):
    indptr, indices, weights = graph
    matrix = scipy_matrix(indptr, indices, weights)
    return {
        "dijkstra": lambda: qv.dijkstra(indptr, indices, weights, 0),
        "bmssp": lambda: qv.bmssp(indptr, indices, weights, 0),
        "scipy": lambda: csgraph.dijkstra(matrix, directed=True, indices=0),
    }


def peak_memory_child(graph_name, implementation):
    """In a child: build the graph, reset the peak RSS, run once, report the peak in MiB."""
    graph = ALL_GRAPHS[graph_name]()
    run = runners(graph)[implementation]
    with open("/proc/self/clear_refs", "w") as handle:
        handle.write("5")  # resets VmHWM to the current resident set
    base = rss_kib("VmRSS")
    run()
    print(json.dumps({"peak_mib": (rss_kib("VmHWM") - base) / 1024}))


def rss_kib(field):
    with open("/proc/self/status") as handle:
        for line in handle:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " not found")


def peak_memory(graph_name, implementation):
    out = subprocess.run(
        [sys.executable, __file__, "--child", graph_name, implementation],
        check=True, capture_output=True, text=True,
    ).stdout
    return json.loads(out)["peak_mib"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS), choices=list(ALL_GRAPHS))
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        peak_memory_child(*args.child)
        return
    print(f"numpy {np.__version__}, scipy {scipy.__version__}, quorvandelix {qv.__version__}")
    print(f"{'graph':<16} {'impl':<9} {'median s':>9} {'/dijkstra':>10} {'/scipy':>8} {'peak MiB':>9}")
    for name in args.graphs:
        graph = ALL_GRAPHS[name]()
        run = runners(graph)
        reference = run["dijkstra"]()[0]
        check_equal("bmssp", run["bmssp"]()[0], reference)
        check_equal("scipy", run["scipy"](), reference)
        times = median_times(run, args.repeats)
        del graph, run
        for impl, seconds in times.items():
            print(f"{name:<16} {impl:<9} {seconds:>9.3f} {seconds / times['dijkstra']:>9.2f}x "
                  f"{seconds / times['scipy']:>7.2f}x {peak_memory(name, impl):>9.1f}")


if __name__ == "__main__":
    main()
