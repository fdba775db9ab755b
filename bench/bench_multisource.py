"""Multi-source runs against the same rows computed one call at a time, and against scipy.

For each algorithm: `*_multisource` with K sources, K sequential single-source calls,
and (Dijkstra) scipy's dijkstra(csr, indices=sources). Every row is checked against
the sequential calls bit for bit, and the Dijkstra distances against scipy's.

Run: .venv/bin/python bench/bench_multisource.py [--sources K] [--repeats N]
     [--bmssp-repeats N] [--graphs NAME ...] [--no-bmssp]
"""

from __future__ import annotations

import argparse
import os

import numpy as np
import scipy
import scipy.sparse.csgraph as csgraph

import quorvandelix as qv
from common import GRAPHS, check_equal, median_times, scipy_matrix


def check_rows(name, multi, sequential):
    dist, pred = multi
    for i, (d, p) in enumerate(sequential):
        if not (np.array_equal(dist[i].view(np.uint64), d.view(np.uint64)) and np.array_equal(pred[i], p)):
            raise SystemExit(f"{name}: row {i} differs from the single-source call; timing is meaningless")


def report(graph, algorithm, k, times, baseline):
    multi = times["multi"]
    cells = [f"{graph:<16} {algorithm:<9} {k:>3} {multi:>9.2f}s {times['sequential']:>10.2f}s"]
    cells.append(f"{times['sequential'] / multi:>9.2f}x")
    if baseline in times:
        cells.append(f"{times[baseline]:>9.2f}s {times[baseline] / multi:>10.2f}x")
    print(" ".join(cells), flush=True)


def run_algorithm(graph, algorithm, csr, sources, repeats, matrix=None):
    multi_fn, single_fn = {
        "dijkstra": (qv.dijkstra_multisource, qv.dijkstra),
        "bmssp": (qv.bmssp_multisource, qv.bmssp),
    }[algorithm]
    results = {}

    def multi():
        results["multi"] = multi_fn(*csr, sources)

    def sequential():
        results["sequential"] = [single_fn(*csr, int(s)) for s in sources]

    functions = {"multi": multi, "sequential": sequential}
    if matrix is not None:

        def scipy_dijkstra():
            results["scipy"] = csgraph.dijkstra(matrix, directed=True, indices=sources)

        functions["scipy"] = scipy_dijkstra
    times = median_times(functions, repeats)
    multi_result = results.pop("multi")
    check_rows(algorithm, multi_result, results.pop("sequential"))
    if "scipy" in results:
        check_equal("scipy", multi_result[0], results.pop("scipy"))
    report(graph, algorithm, len(sources), times, "scipy")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sources", type=int, default=64, help="number of sources K (default: 64)")
    parser.add_argument("--repeats", type=int, default=3, help="timed runs of the Dijkstra entries")
    parser.add_argument("--bmssp-repeats", type=int, default=1, help="timed runs of the BMSSP entries")
    parser.add_argument("--graphs", nargs="+", choices=sorted(GRAPHS), default=["grid-1000x1000"])
    parser.add_argument("--no-bmssp", action="store_true", help="time the Dijkstra entries only")
    args = parser.parse_args()

    print(f"numpy {np.__version__}, scipy {scipy.__version__}, quorvandelix {qv.__version__}, "
          f"{len(os.sched_getaffinity(0))} CPUs available")
    print(f"{'graph':<16} {'algorithm':<9} {'k':>3} {'multi':>10} {'sequential':>11} {'seq/multi':>9} "
          f"{'scipy':>10} {'scipy/multi':>10}")
    for name in args.graphs:
        csr = GRAPHS[name]()
        n = len(csr[0]) - 1
        sources = np.random.default_rng(0).integers(0, n, args.sources, dtype=np.int64)
        run_algorithm(name, "dijkstra", csr, sources, args.repeats, scipy_matrix(*csr))
        if not args.no_bmssp:
            run_algorithm(name, "bmssp", csr, sources, args.bmssp_repeats)


if __name__ == "__main__":
    main()
