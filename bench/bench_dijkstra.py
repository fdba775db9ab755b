"""Our dijkstra against scipy's, with scipy's breadth-first traversal as the floor.

Run: .venv/bin/python bench/bench_dijkstra.py [--repeats N]
"""

from __future__ import annotations

import argparse

import numpy as np
import scipy
import scipy.sparse.csgraph as csgraph

import quorvandelix as qv
from common import GRAPHS, check_equal, median_times, scipy_matrix


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    print(f"numpy {np.__version__}, scipy {scipy.__version__}, quorvandelix {qv.__version__}")
    print(f"{'graph':<16} {'ours':>9} {'scipy':>9} {'bfs':>9} {'scipy/ours':>11} {'ours/bfs':>9}")
    for name, make in GRAPHS.items():
        indptr, indices, weights = make()
        matrix = scipy_matrix(indptr, indices, weights)
        source = 0
        check_equal("scipy", qv.dijkstra(indptr, indices, weights, source)[0],
                    csgraph.dijkstra(matrix, directed=True, indices=source))
        t = median_times(
            {
                "ours": lambda: qv.dijkstra(indptr, indices, weights, source),
                "scipy": lambda: csgraph.dijkstra(matrix, directed=True, indices=source),
                "bfs": lambda: csgraph.breadth_first_order(matrix, source, return_predecessors=False),
            },
            args.repeats,
        )
        print(f"{name:<16} {t['ours']:>8.3f}s {t['scipy']:>8.3f}s {t['bfs']:>8.3f}s "
              f"{t['scipy'] / t['ours']:>10.2f}x {t['ours'] / t['bfs']:>8.2f}x")


if __name__ == "__main__":
    main()
