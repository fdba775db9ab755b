"""Two builds of the native module side by side: one function's median time on each graph,
calls interleaved in one process, and the ratio of the two.

Run: .venv/bin/python bench/bench_builds.py OTHER/_quorvandelix.abi3.so [--repeats N]
     [--function dijkstra|bmssp|variant:NAME|multisource:K] [--graphs NAME ...] [--processes R]
(e.g. the module of a build of main, against the one installed here); multisource:K is
bmssp_multisource from sources 0 .. K-1. Both builds must
agree bit for bit on the distances and predecessors, else the timing is refused.

In one process both builds allocate from the one mimalloc heap, so a change to how or
where memory is allocated (huge pages, a copy dropped, blocks kept) also changes the
other build's page faults. --processes R times each build in a process of its own
instead, R rounds alternating the two, each process's median over --repeats calls
after one untimed call; the ratio is that of the medians over the rounds.
"""

from __future__ import annotations

import argparse
import atexit
import importlib
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

from quorvandelix import _quorvandelix as this_build
from quorvandelix.graphs import random_graph
from bench_dijkstra import TIE_GRAPHS
from common import GRAPHS, median_times
from suite.graphs import rmat_graph

ALL_GRAPHS = {
    **GRAPHS,
    **TIE_GRAPHS,
    "random-200k-1.6M": lambda: random_graph(200_000, 8, seed=1),
    "rmat-1e6": lambda: rmat_graph(17),
}


def load(path):
    """The other build, imported as the package `other_build` from a copy in a temporary folder
    (removed at exit; the loaded module stays mapped)."""
    folder = Path(tempfile.mkdtemp(prefix="qv-other-build-"))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    package = folder / "other_build"
    package.mkdir()
    (package / "__init__.py").write_text("")
    shutil.copy(path, package / Path(path).name)
    sys.path.insert(0, str(folder))
    return importlib.import_module("other_build._quorvandelix")


def call(module, function, graph):
    """A no-argument call of `function` in `module`: dijkstra, bmssp, variant:NAME, or
    multisource:K, which is bmssp_multisource from sources 0 .. K-1."""
    if function in ("dijkstra", "bmssp"):
        return lambda: getattr(module, function)(*graph, 0)
    kind, _, arg = function.partition(":")
    if kind == "variant":
        return lambda: module.bmssp_variant(*graph, 0, arg)
    if kind == "multisource":
        sources = np.arange(int(arg), dtype=np.int64)
        return lambda: module.bmssp_multisource(*graph, sources)
    raise SystemExit(f"unknown function {function!r}")


def child_median(args, build, name):
    """In a child process: `build` ("other" or "this") alone times the function on graph `name`."""
    command = [
        sys.executable,
        __file__,
        args.other,
        "--child",
        build,
        "--function",
        args.function,
        "--graphs",
        name,
        "--repeats",
        str(args.repeats),
    ]
    return float(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("other", help="path of the other build's extension module")
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--function", default="dijkstra")
    parser.add_argument("--graphs", nargs="*", default=[*GRAPHS, *TIE_GRAPHS], choices=list(ALL_GRAPHS))
    parser.add_argument(
        "--processes", type=int, default=0, metavar="R", help="time each build in processes of its own, R rounds"
    )
    parser.add_argument("--child", choices=["other", "this"], help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        module = this_build if args.child == "this" else load(args.other)
        run = call(module, args.function, ALL_GRAPHS[args.graphs[0]]())
        run()
        print(median_times({"run": run}, args.repeats)["run"])
        return
    other = load(args.other)
    print(f"{args.function}" + (f", {args.processes} rounds of one process a build" if args.processes else ""))
    print(f"{'graph':<16} {'other':>9} {'this':>9} {'this/other':>11}")
    for name in args.graphs:
        graph = ALL_GRAPHS[name]()
        run = {"other": call(other, args.function, graph), "this": call(this_build, args.function, graph)}
        first, second = run["other"](), run["this"]()
        if not all(np.array_equal(a, b) for a, b in zip(first, second)):
            raise SystemExit(f"{name}: the builds disagree; timing is meaningless")
        rounds = ""
        if args.processes:
            times = {"other": [], "this": []}
            for _ in range(args.processes):
                for build in times:
                    times[build].append(child_median(args, build, name))
            t = {build: statistics.median(values) for build, values in times.items()}
            rounds = "   rounds " + " ".join(f"{b / a:.3f}" for a, b in zip(times["other"], times["this"]))
        else:
            t = median_times(run, args.repeats)
        print(f"{name:<16} {t['other']:>8.4f}s {t['this']:>8.4f}s {t['this'] / t['other']:>10.3f}x{rounds}", flush=True)


if __name__ == "__main__":
    main()
