"""Two builds of the native module side by side: dijkstra's median time on each graph of
bench_dijkstra.py, calls interleaved in one process, and the ratio of the two.

Run: .venv/bin/python bench/bench_builds.py OTHER/_quorvandelix.abi3.so [--repeats N]
(e.g. the module of a build of main, against the one installed here).
"""

from __future__ import annotations

import argparse
import importlib
import shutil
import sys
import tempfile
from pathlib import Path

import numpy as np

from quorvandelix import _quorvandelix as this_build
from bench_dijkstra import TIE_GRAPHS
from common import GRAPHS, median_times


def load(path):
    """The other build, imported as the package `other_build` from a copy in a temporary folder."""
    folder = Path(tempfile.mkdtemp(prefix="qv-other-build-"))
    package = folder / "other_build"
    package.mkdir()
    (package / "__init__.py").write_text("")
    shutil.copy(path, package / Path(path).name)
    sys.path.insert(0, str(folder))
    return importlib.import_module("other_build._quorvandelix")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("other", help="path of the other build's extension module")
    parser.add_argument("--repeats", type=int, default=15)
    args = parser.parse_args()
    other = load(args.other)
    print(f"{'graph':<16} {'other':>9} {'this':>9} {'this/other':>11}")
    for name, make in {**GRAPHS, **TIE_GRAPHS}.items():
        graph = make()
        if not np.array_equal(other.dijkstra(*graph, 0)[0], this_build.dijkstra(*graph, 0)[0]):
            raise SystemExit(f"{name}: the builds disagree; timing is meaningless")
        t = median_times(
            {"other": lambda: other.dijkstra(*graph, 0), "this": lambda: this_build.dijkstra(*graph, 0)},
            args.repeats,
        )
        print(f"{name:<16} {t['other']:>8.4f}s {t['this']:>8.4f}s {t['this'] / t['other']:>10.3f}x", flush=True)


if __name__ == "__main__":
    main()
