"""Multi-source calls of two builds side by side, to weigh what checking the graph once
per call (rather than once per row) saves: 64 sources on graphs of about 10^6 arcs,
calls interleaved in one process, the results compared bit for bit, and the ratio.
The "+sink" rows add a vertex without arcs and start every row there: the search
itself is then almost free, so those rows show what the checks cost.

Run: .venv/bin/python bench/bench_validate_once.py OTHER/_quorvandelix.abi3.so
     [--sources K] [--repeats N] [--bmssp]
(e.g. the module of a build that checks per row, against the one installed here).
"""

from __future__ import annotations

import argparse

import numpy as np

from quorvandelix import _quorvandelix as this_build
from quorvandelix.graphs import grid_graph, random_graph
from bench_builds import load
from common import median_times

GRAPHS = {
    "grid-500x500": lambda: grid_graph(500, 500),  # 998,000 arcs
    "random-125k-8": lambda: random_graph(125_000, 8, seed=1),  # 1,000,000 arcs
}


def calls(module, graph, sources, bmssp):
    """The multi-source functions of `module` on `graph`, by name."""
    functions = {
        "dijkstra_multisource": lambda: module.dijkstra_multisource(*graph, sources),
        "dijkstra_search": lambda: module.dijkstra_search(*graph, sources, limit=np.inf),
    }
    if bmssp:
        functions["bmssp_multisource"] = lambda: module.bmssp_multisource(*graph, sources)
    return functions


def same(a, b):
    return all(np.array_equal(np.asarray(x).view(np.uint8), np.asarray(y).view(np.uint8)) for x, y in zip(a, b))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("other", help="path of the other build's extension module")
    parser.add_argument("--sources", type=int, default=64)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--bmssp", action="store_true", help="also bmssp_multisource (minutes per graph)")
    args = parser.parse_args()
    other = load(args.other)
    print(f"{'graph':<20} {'function':<21} {'other':>9} {'this':>9} {'this/other':>11}")
    cases = []
    for name, make in GRAPHS.items():
        graph = make()
        n = len(graph[0]) - 1
        cases.append((name, graph, np.random.default_rng(7).integers(0, n, args.sources, dtype=np.int64)))
        indptr, indices, weights = graph
        sink = (np.append(indptr, indptr[-1]), indices, weights)
        cases.append((name + "+sink", sink, np.full(args.sources, n, dtype=np.int64)))
    for name, graph, sources in cases:
        theirs, ours = calls(other, graph, sources, args.bmssp), calls(this_build, graph, sources, args.bmssp)
        for function in ours:
            if not same(theirs[function](), ours[function]()):
                raise SystemExit(f"{name} {function}: the builds disagree; timing is meaningless")
            t = median_times({"other": theirs[function], "this": ours[function]}, args.repeats)
            ratio = t["this"] / t["other"]
            print(f"{name:<20} {function:<21} {t['other']:>8.3f}s {t['this']:>8.3f}s {ratio:>10.3f}x", flush=True)


if __name__ == "__main__":
    main()
