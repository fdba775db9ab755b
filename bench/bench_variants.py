"""Every research variant of BMSSP beside bmssp and dijkstra, as time ratios.

Each variant's distances are first checked bit for bit against dijkstra's. The
BMSSP family is slow, so the default is one run each; --scale shrinks both
default graphs (vertex count times SCALE) for a quick look.

Run: .venv/bin/python bench/bench_variants.py [--repeats N] [--scale S] [--variants a,b,...]
"""

from __future__ import annotations

import argparse
import math

import numpy as np

import quorvandelix as qv
from common import GRAPHS, check_equal, median_times
from quorvandelix.graphs import grid_graph, random_graph

VARIANTS = ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]


def graphs(scale):
    if scale == 1.0:
        return GRAPHS
    side = max(2, round(1000 * math.sqrt(scale)))
    n = max(2, round(1_000_000 * scale))
    return {
        f"grid-{side}x{side}": lambda: grid_graph(side, side),
        f"random-{n}-{8 * n}": lambda: random_graph(n, 8, seed=1),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--scale", type=float, default=1.0, help="vertex count factor of both graphs (default 1)")
    parser.add_argument("--variants", default=",".join(VARIANTS), help="comma-separated variant names")
    args = parser.parse_args()
    variants = [name for name in args.variants.split(",") if name]
    print(f"numpy {np.__version__}, quorvandelix {qv.__version__}, repeats {args.repeats}")
    print(f"{'graph':<22} {'algorithm':<20} {'seconds':>9} {'/dijkstra':>10} {'/bmssp':>8}")
    for graph_name, make in graphs(args.scale).items():
        indptr, indices, weights = make()
        source = 0
        functions = {
            "dijkstra": lambda: qv.dijkstra(indptr, indices, weights, source),
            "bmssp": lambda: qv.bmssp(indptr, indices, weights, source),
        }
        for name in variants:
            functions[f"variant:{name}"] = (
                lambda name=name: qv.bmssp_variant(indptr, indices, weights, source, name)
            )
        reference = qv.dijkstra(indptr, indices, weights, source)[0]
        for name, fn in functions.items():
            if name != "dijkstra":
                check_equal(name, reference, fn()[0])
        t = median_times(functions, args.repeats)
        for name, seconds in sorted(t.items(), key=lambda item: item[1]):
            print(f"{graph_name:<22} {name:<20} {seconds:>8.3f}s {seconds / t['dijkstra']:>9.2f}x "
                  f"{seconds / t['bmssp']:>7.2f}x")


if __name__ == "__main__":
    main()
