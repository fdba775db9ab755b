"""Point-to-point queries: a search that stops at its target against a whole-graph search.

On the road-like grid, random pairs (s, t) in three classes: near (t within a few
blocks of s), mid (tens of blocks) and far (anywhere). Per class and method, the
median over repeats of the time for all pairs, divided by the number of pairs:

- ours target:   dijkstra_search(..., targets=[t]), which stops once t is settled;
- ours limit:    dijkstra_search(..., limit=d(s, t)), the same search bounded by distance;
- ours full:     dijkstra(s), the whole graph;
- scipy limit:   scipy.sparse.csgraph.dijkstra(A, indices=s, limit=d(s, t)): scipy has
                 no target, so it gets the pair's distance as its limit (its best case);
- scipy full:    scipy.sparse.csgraph.dijkstra(A, indices=s).

Every method's distance to t is checked against the full search, bit for bit.
Ratios are the method's time over ours target (above 1: the target search is faster).

Run: .venv/bin/python bench/bench_p2p.py [--size 1000] [--pairs 20] [--repeats 3]
"""

from __future__ import annotations

import argparse
import os

import numpy as np
import scipy
import scipy.sparse.csgraph as csgraph

import quorvandelix as qv
from common import median_times, scipy_matrix
from quorvandelix.graphs import grid_graph

#: Largest row and column offset of the target from the source, per class
#: (None: anywhere on the grid).
CLASSES = {"near": 5, "mid": 50, "far": None}


def pairs_of(size, offset, count, rng):
    sources = rng.integers(0, size * size, count)
    if offset is None:
        return list(zip(sources.tolist(), rng.integers(0, size * size, count).tolist()))
    rows = np.clip(sources // size + rng.integers(-offset, offset + 1, count), 0, size - 1)
    cols = np.clip(sources % size + rng.integers(-offset, offset + 1, count), 0, size - 1)
    return list(zip(sources.tolist(), (rows * size + cols).tolist()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1000, help="grid side (default: 1000)")
    parser.add_argument("--pairs", type=int, default=20, help="pairs per class (default: 20)")
    parser.add_argument("--repeats", type=int, default=3, help="timed rounds (default: 3)")
    args = parser.parse_args()

    csr = grid_graph(args.size, args.size)
    matrix = scipy_matrix(*csr)
    rng = np.random.default_rng(0)
    print(f"grid {args.size}x{args.size}: {len(csr[0]) - 1} vertices, {len(csr[1])} arcs; "
          f"{args.pairs} pairs per class, median of {args.repeats}; quorvandelix {qv.__version__}, "
          f"scipy {scipy.__version__}, {len(os.sched_getaffinity(0))} CPUs available")
    print(f"{'class':<6} {'settled':>9} {'ours target':>12} {'ours limit':>12} {'ours full':>12} "
          f"{'scipy limit':>12} {'scipy full':>12}   {'full ×':>7} {'scipy limit ×':>13} {'scipy full ×':>12}")
    for name, offset in CLASSES.items():
        pairs = pairs_of(args.size, offset, args.pairs, rng)
        exact = {(s, t): qv.dijkstra(*csr, s)[0][t] for s, t in pairs}
        settled = []

        def target():
            for s, t in pairs:
                dist, _ = qv.dijkstra_search(*csr, np.array([s]), None, np.array([t]))
                assert dist[0, t] == exact[s, t]

        def limit():
            for s, t in pairs:
                dist, _ = qv.dijkstra_search(*csr, np.array([s]), exact[s, t])
                assert dist[0, t] == exact[s, t]

        def full():
            for s, t in pairs:
                assert qv.dijkstra(*csr, s)[0][t] == exact[s, t]

        def scipy_limit():
            for s, t in pairs:
                assert csgraph.dijkstra(matrix, indices=s, limit=exact[s, t])[t] == exact[s, t]

        def scipy_full():
            for s, t in pairs:
                assert csgraph.dijkstra(matrix, indices=s)[t] == exact[s, t]

        for s, t in pairs:
            settled.append(np.isfinite(qv.dijkstra_search(*csr, np.array([s]), None, np.array([t]))[0]).sum())
        functions = {"target": target, "limit": limit, "full": full, "scipy limit": scipy_limit,
                     "scipy full": scipy_full}
        times = {key: value / len(pairs) for key, value in median_times(functions, args.repeats).items()}
        base = times["target"]
        cells = [f"{name:<6} {int(np.median(settled)):>9}"]
        cells += [f"{times[key] * 1e3:>10.3f}ms" for key in functions]
        cells += [f"{times['full'] / base:>7.1f}", f"{times['scipy limit'] / base:>13.1f}",
                  f"{times['scipy full'] / base:>12.1f}"]
        print("  ".join(cells[:1]) + " " + " ".join(cells[1:]), flush=True)


if __name__ == "__main__":
    main()
