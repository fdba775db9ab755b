"""Benchmark suite: our shortest-path functions against scipy, igraph, networkit,
rustworkx and networkx on generated graphs, with tables, JSON and plots.

Run from the repository root:  .venv/bin/python -m bench.suite [--quick]
(`make bench` installs the benchmark requirements and runs the full suite.)

Graphs (fixed seeds, generated here, nothing downloaded): a road-like grid, a random
graph with 8 out-arcs per vertex and an R-MAT graph (Graph500's A, B, C = 0.57, 0.19,
0.19, with edge factor 8), each at about 10^4, 10^5, 10^6 and 10^7 arcs. Every result is
checked against our Dijkstra before its time counts. BMSSP and its variants are tens to
hundreds of times slower than Dijkstra and run up to 10^6 arcs only; networkx up to 2 * 10^5.

Output in bench/results/: table.txt, results.json (every figure, versions, load
averages), time_vs_edges.png, multisource.png, headline.md. A full run (every size and family, and the
default peers, repeats and sources) also refreshes docs/benchmarks/ and the table between
the README's benchmark markers.
"""

from __future__ import annotations

import argparse
import datetime
import gc
import os
import platform
import sys
import time
from pathlib import Path

from . import graphs as graph_module
from .peers import OUR_THREADS, PEERS, load_peers, ours, versions
from .report import write_all
from .runner import (Progress, Settings, multi_source_steps, run_multi_source, run_single_source,
                     single_source_steps)

ROOT = Path(__file__).resolve().parents[2]
VARIANTS = ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]
#: The m of each size label, for planning before the graphs exist.
_APPROX_M = {"1e4": 1e4, "1e5": 1.3e5, "1e6": 1.05e6, "1e7": 1e7}


#: The options whose values the published table and its prose assume.
_FIGURE_OPTIONS = ("peers", "variants", "max_bmssp_edges", "repeats", "min_repeats", "slow", "sources",
                   "bmssp_sources", "multi_size", "bmssp_multi_size", "no_multi")


def parse_args(argv=None):
    parser = argparse.ArgumentParser(prog="python -m bench.suite", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="small graphs only (10^4 and 10^5 arcs), multi-source at 10^5 / 10^4; "
                             "for debugging, never published")
    parser.add_argument("--families", nargs="+", choices=graph_module.FAMILIES, default=graph_module.FAMILIES)
    parser.add_argument("--sizes", nargs="+", choices=graph_module.LABELS, default=None,
                        help="arc-count labels (default: all four; --quick: 1e4 1e5)")
    parser.add_argument("--peers", nargs="*", choices=list(PEERS), default=list(PEERS))
    parser.add_argument("--variants", nargs="*", choices=VARIANTS, default=VARIANTS)
    parser.add_argument("--max-bmssp-edges", type=float, default=1.1e6,
                        help="largest graph (arcs) for bmssp and its variants (default 1.1e6)")
    parser.add_argument("--repeats", type=int, default=5, help="timed rounds when cheap (default 5)")
    parser.add_argument("--min-repeats", type=int, default=3, help="timed rounds otherwise (default 3)")
    parser.add_argument("--slow", type=float, default=5.0,
                        help="seconds above which an entry's checked run is its only run (default 5)")
    parser.add_argument("--sources", type=int, default=64, help="multi-source Dijkstra: sources (default 64)")
    parser.add_argument("--bmssp-sources", type=int, default=16, help="multi-source BMSSP: sources (default 16)")
    parser.add_argument("--multi-size", choices=graph_module.LABELS, default=None,
                        help="graph size of the multi-source Dijkstra runs (default 1e6; --quick: 1e5)")
    parser.add_argument("--bmssp-multi-size", choices=graph_module.LABELS, default=None,
                        help="graph size of the multi-source BMSSP runs (default 1e5; --quick: 1e4)")
    parser.add_argument("--no-multi", action="store_true", help="skip the multi-source runs")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "results")
    parser.add_argument("--no-publish", action="store_true",
                        help="do not refresh docs/benchmarks/ and the README (a full run does)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    # A run is published only with every option that shapes the figures at its default.
    args.default_figures = all(getattr(args, name) == parser.get_default(name) for name in _FIGURE_OPTIONS)
    if args.sizes is None:
        args.sizes = ["1e4", "1e5"] if args.quick else list(graph_module.LABELS)
    if args.multi_size is None:
        args.multi_size = "1e5" if args.quick else "1e6"
    if args.bmssp_multi_size is None:
        args.bmssp_multi_size = "1e4" if args.quick else "1e5"
    if args.min_repeats < 1 or args.repeats < args.min_repeats:
        parser.error("need 1 <= --min-repeats <= --repeats")
    return args


def _cpu_model() -> str:
    try:
        with open("/proc/cpuinfo") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def _memory_gib() -> float:
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    except (ValueError, OSError):
        return float("nan")


def main(argv=None) -> int:
    args = parse_args(argv)
    settings = Settings(repeats=args.repeats, min_repeats=args.min_repeats, slow_s=args.slow,
                        sources=args.sources, bmssp_sources=args.bmssp_sources)
    peer_set = load_peers(args.peers)
    impls = ours(int(args.max_bmssp_edges), args.variants) + peer_set.implementations
    by_name = {impl.name: impl for impl in impls}

    cases = graph_module.graph_cases(args.families, args.sizes)
    multi_plan = []
    if not args.no_multi:
        for algorithm, label, k in (("dijkstra", args.multi_size, args.sources),
                                    ("bmssp", args.bmssp_multi_size, args.bmssp_sources)):
            if k > 0:
                multi_plan += [(case, algorithm, k)
                               for case in graph_module.graph_cases(args.families, [label])]
    total = sum(single_source_steps(impls, int(_APPROX_M[c.label])) for c in cases) \
        + sum(multi_source_steps(alg, by_name) for _, alg, _ in multi_plan)

    started = time.perf_counter()
    meta = {
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "command": " ".join([Path(sys.executable).name, "-m", "bench.suite"] + sys.argv[1:]),
        "python": sys.version.split()[0], "platform": platform.platform(),
        "cpu_model": _cpu_model(), "cpu_count": os.cpu_count(),
        "cpus_available": len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None,
        "memory_gib": _memory_gib(), "load_start": list(os.getloadavg()),
        "versions": versions(), "missing_peers": peer_set.missing,
        "threads": {"ours single-source": 1, "ours multi-source": OUR_THREADS,
                    "networkit Dijkstra": 1, "networkit SPSP": OUR_THREADS,
                    "scipy, igraph, rustworkx, networkx": 1},
        "seeds": graph_module.SEEDS, "rmat": {"a": graph_module.RMAT_A, "b": graph_module.RMAT_B,
                                              "c": graph_module.RMAT_C, "edge_factor": graph_module.EDGE_FACTOR},
        "settings": vars(settings), "max_bmssp_edges": args.max_bmssp_edges, "quick": args.quick,
        "graphs": [],
    }
    for name, why in peer_set.missing.items():
        print(f"peer {name} is not available and is left out: {why}", file=sys.stderr)

    progress = Progress(total, enabled=not args.no_progress)
    single, multi = [], []
    try:
        generated = {}

        def graph_of(case):
            key = (case.family, case.label)
            if key not in generated:
                generated.clear()
                gc.collect()
                progress.step(f"{case.family} {case.label}: generating")
                start = time.perf_counter()
                generated[key] = case.make()
                meta["graphs"].append({"family": case.family, "label": case.label,
                                       "parameters": case.parameters,
                                       "generate_s": time.perf_counter() - start})
            return generated[key]

        # Multi-source runs come right after the single-source ones on the same graph.
        for case in cases:
            csr = graph_of(case)
            result = run_single_source(case, csr, impls, settings, progress)
            single.append(result)
            progress.write(_summary(result))
            for multi_case, algorithm, k in multi_plan:
                if (multi_case.family, multi_case.label) == (case.family, case.label):
                    result = run_multi_source(case, csr, algorithm, k, by_name, settings, progress)
                    multi.append(result)
                    progress.write(_summary(result))
        for multi_case, algorithm, k in multi_plan:   # sizes not in the single-source list
            if multi_case.label not in args.sizes:
                result = run_multi_source(multi_case, graph_of(multi_case), algorithm, k, by_name,
                                          settings, progress)
                multi.append(result)
                progress.write(_summary(result))
        generated.clear()
    finally:
        progress.close()

    meta["elapsed_s"] = time.perf_counter() - started
    meta["load_end"] = list(os.getloadavg())
    results = {"meta": meta, "single_source": single, "multi_source": multi}
    full = (not args.quick and set(args.sizes) == set(graph_module.LABELS)
            and set(args.families) == set(graph_module.FAMILIES) and args.default_figures)
    publish = full and not args.no_publish
    written = write_all(results, args.out, ROOT / "docs" / "benchmarks" if publish else None,
                        ROOT / "README.md" if publish else None)
    print((args.out / "table.txt").read_text())
    print("written: " + ", ".join(str(p.relative_to(ROOT)) if p.is_relative_to(ROOT) else str(p)
                                  for p in written))
    return 0


def _summary(result) -> str:
    head = f"{result['family']} {result['label']} (m={result['m']:,})"
    if "algorithm" in result:
        head += f" {result['k']} sources, {result['algorithm']}"
    cells = []
    for e in result["entries"]:
        if e["median_s"] is None:
            cells.append(f"{e['name']} {e['check']}")
        else:
            cells.append(f"{e['name']} {e['median_s']:.4g}s")
    return head + ": " + "; ".join(cells)


if __name__ == "__main__":
    sys.exit(main())
