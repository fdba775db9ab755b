"""Our dijkstra against scipy's, with scipy's breadth-first traversal as the floor.

The default graphs have continuous weights. The "ties" rows repeat the grid with its
weights rounded to one decimal and to whole numbers: many equal distances, which our
search settles with the exact heap order instead of its unordered buckets.

Run: .venv/bin/python bench/bench_dijkstra.py [--repeats N] [--no-ties]
"""

from __future__ import annotations

import argparse

import numpy as np
import scipy
import scipy.sparse.csgraph as csgraph

import quorvandelix as qv
from common import GRAPHS, check_equal, median_times, scipy_matrix


def rounded_grid(decimals):
    def make():
        indptr, indices, weights = GRAPHS["grid-1000x1000"]()
        return indptr, indices, np.round(weights, decimals)
    return make


TIE_GRAPHS = {
    "grid, 0.1 steps": rounded_grid(1),
    "grid, integers": rounded_grid(0),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--no-ties", action="store_true", help="skip the rounded-weight rows")
    args = parser.parse_args()
    print(f"numpy {np.__version__}, scipy {scipy.__version__}, quorvandelix {qv.__version__}")
    print(f"{'graph':<16} {'ours':>9} {'scipy':>9} {'bfs':>9} {'scipy/ours':>11} {'ours/bfs':>9}")
    graphs = dict(GRAPHS) if args.no_ties else {**GRAPHS, **TIE_GRAPHS}
    for name, make in graphs.items():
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
