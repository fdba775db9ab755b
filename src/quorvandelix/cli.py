"""Command-line tool: single-source shortest paths on a graph file or a generated grid.

Usage::

    quorvandelix [GRAPH] [--algorithm NAME] [--source S | --sources S,S,... | --random-sources K]
                 [--limit D] [--target T] [--undirected] [--progress | --no-progress]
                 [--output FILE.npz] [--grid ROWS COLS]
    quorvandelix --version

Without GRAPH the built-in road-like grid (1000 x 1000 vertices by default) is
generated. The algorithms are the methods of ``shortest_paths``
(:data:`quorvandelix.methods.METHODS`), run through the same dispatch; with several
sources the rows come from the algorithm's multi-source function. A summary goes to stdout; errors are reported
on one line on stderr.
Options that the chosen algorithm would ignore are refused rather than dropped.
Exit status: 0 on success, 1 when the graph cannot be read or processed, 2 for a
bad command line (including a source vertex the graph does not have).
"""

from __future__ import annotations

import argparse
import importlib.util
import math
import os
import sys
import textwrap
import time
from typing import List, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import NDArray

from . import InternalError, __version__
from .csr import MAX_VERTICES, CSRArrays, csr_both_ways
from .dispatch import run_method
from .graphs import DEFAULT_SEED, grid_graph
from .methods import HYBRID_PREFIX as _HYBRID
from .methods import METHODS, VARIANT_PREFIX, Options, check_variant_name, lookup, plain_names, takers, variant_names
from .readers import SUPPORTED_EXTENSIONS, read_graph
from .sources import out_of_range

__all__ = ["ALGORITHMS", "main"]

PROG = "quorvandelix"

#: The methods ``--algorithm`` takes, by name: the registry of ``shortest_paths``.
ALGORITHMS = METHODS

#: Seed of the generator that draws the vertices of --random-sources.
RANDOM_SOURCES_SEED = 0
#: At most this many sources are listed in the summary.
_LISTED_SOURCES = 8

DEFAULT_ALGORITHM = "dijkstra"
DEFAULT_GRID = (1000, 1000)

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2


class _UsageError(Exception):
    """A problem with the command line found after parsing it."""


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid integer: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, got {value}")
    return value


def _uint64(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid integer: {text!r}") from None
    if not 0 <= value < 2**64:
        raise argparse.ArgumentTypeError(f"must be from 0 to 2**64-1, got {value}")
    return value


def _limit(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid distance: {text!r}") from None
    if not value >= 0.0:
        raise argparse.ArgumentTypeError(f"must be a distance >= 0, got {text}")
    return value


def _source_list(text: str) -> List[int]:
    try:
        values = [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid source list: {text!r}") from None
    return values


def _algorithm_name(text: str) -> str:
    """A name of the registry, or variant:NAME with a NAME that bmssp_variant knows."""
    if text.startswith(VARIANT_PREFIX):
        try:
            check_variant_name(text[len(VARIANT_PREFIX) :])
        except ValueError as exc:
            raise argparse.ArgumentTypeError(str(exc)) from None
        return text
    if text not in ALGORITHMS:
        raise argparse.ArgumentTypeError(
            f"invalid choice: {text!r} (choose from {', '.join(sorted(plain_names()))} or {VARIANT_PREFIX}NAME)"
        )
    return text


def _check_options(args: argparse.Namespace) -> None:
    """Refuses options that the chosen algorithm would ignore (before the graph is loaded)."""
    if (args.k is None) != (args.t is None):
        given, missing = ("--k", "--t") if args.t is None else ("--t", "--k")
        raise _UsageError(f"{given} needs {missing}: a variant's parameters are forced together")
    takes = lookup(args.algorithm).options
    if args.k is not None and "k" not in takes:
        raise _UsageError(f"--k and --t force the parameters of a variant:NAME algorithm; {args.algorithm} has none")
    for option, value, name in (("--limit", args.limit, "limit"), ("--target", args.target, "targets")):
        if value is not None and name not in takes:
            raise _UsageError(f"{option} needs --algorithm {' or '.join(takers(name))}, not {args.algorithm}")
    if args.progress and not _has_tqdm():
        raise _UsageError("--progress needs the tqdm package: pip install tqdm")


def _has_tqdm() -> bool:
    return importlib.util.find_spec("tqdm") is not None


#: ``variant:hybrid:LEVEL[:SIZE]``: calls at recursion level LEVEL and below run Dijkstra.
HYBRID_PREFIX = VARIANT_PREFIX + _HYBRID


def _hybrid_level(name: str) -> int:
    """LEVEL of ``variant:hybrid:LEVEL[...]`` as the variant engine reads it: an
    optional sign and decimal digits within signed 32 bits, anything else 1."""
    text = name[len(HYBRID_PREFIX) :].split(":", 1)[0]
    digits = text[1:] if text[:1] in ("+", "-") else text
    if not digits or any(c not in "0123456789" for c in digits):
        return 1
    value = int(text)
    return value if -(2**31) <= value < 2**31 else 1


def engine_levels(indptr: np.ndarray, indices: np.ndarray, k: int, t: int) -> int:
    """The recursion levels of the BMSSP variant engine on the constant-degree
    transform of the graph: with N = 2m + (vertices without arcs) nodes and
    L = log2 N (1 for N <= 2), ceil(L / t) for t = floor(L^(2/3)), or for the
    forced t when k and t are both above 0; at least 1."""
    n = len(indptr) - 1
    degree = np.diff(indptr) + np.bincount(indices, minlength=n)[:n]
    nodes = 2 * len(indices) + int(np.count_nonzero(degree == 0))
    log_n = max(math.log2(max(nodes, 2)), 1.0)
    if not (k > 0 and t > 0):
        t = max(math.floor(log_n ** (2.0 / 3.0)), 1)
    return max(math.ceil(log_n / t), 1)


def _check_hybrid_level(args: argparse.Namespace, csr: CSRArrays) -> None:
    if not args.algorithm.startswith(HYBRID_PREFIX):
        return
    level = _hybrid_level(args.algorithm)
    levels = engine_levels(csr[0], csr[1], args.k or 0, args.t or 0)
    if level > levels:
        raise _UsageError(
            f"hybrid level {level} is beyond this graph's recursion, whose levels run from {levels} down to 0"
        )


def _progress_wanted(args: argparse.Namespace) -> bool:
    """--progress / --no-progress, or by default whether stderr is a terminal (and tqdm is there)."""
    if args.progress is not None:
        return bool(args.progress)
    return sys.stderr.isatty() and _has_tqdm()


def _methods_epilog() -> str:
    """The registry's methods with their help texts, one paragraph each."""
    lines = ["algorithms:"]
    for name, method in ALGORITHMS.items():
        lines.append(textwrap.fill(method.help, 78, initial_indent=f"  {name}: ", subsequent_indent="      "))
    return "\n".join(lines)


def build_parser() -> argparse.ArgumentParser:
    description = (
        "Single-source shortest paths on a directed graph with non-negative weights. "
        "Reads GRAPH (" + ", ".join(SUPPORTED_EXTENSIONS) + ") or, without it, "
        "generates a road-like %d x %d grid with random weights (seed %d)." % (*DEFAULT_GRID, DEFAULT_SEED)
    )
    parser = argparse.ArgumentParser(
        prog=PROG,
        description=textwrap.fill(description, 78),
        epilog=_methods_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("graph", nargs="?", metavar="GRAPH", help="graph file to read")
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    parser.add_argument(
        "--algorithm",
        type=_algorithm_name,
        default=DEFAULT_ALGORITHM,
        metavar="NAME",
        help="shortest-path algorithm: %s, or %sNAME for a research variant of BMSSP (%s) "
        "(default: %%(default)s); see the list below"
        % (", ".join(sorted(plain_names())), VARIANT_PREFIX, ", ".join(variant_names())),
    )
    sources = parser.add_mutually_exclusive_group()
    sources.add_argument("--source", type=int, default=0, metavar="S", help="0-based source vertex (default: 0)")
    sources.add_argument(
        "--sources",
        type=_source_list,
        metavar="S,S,...",
        help="several 0-based source vertices, comma-separated (repeats allowed)",
    )
    sources.add_argument(
        "--random-sources",
        type=_positive_int,
        metavar="K",
        help="K source vertices drawn uniformly with repeats (seed %d)" % RANDOM_SOURCES_SEED,
    )
    parser.add_argument(
        "--seed",
        type=_uint64,
        default=0,
        metavar="SEED",
        help="pivot seed of the BMSSP algorithms, 0 to 2**64-1 (default: 0)",
    )
    for name in ("k", "t"):
        parser.add_argument(
            f"--{name}",
            type=_uint64,
            metavar=name.upper(),
            help=f"force the parameter {name} of a variant:NAME algorithm; give --k and --t together "
            "(0 for both: the variant's own, the default)",
        )
    parser.add_argument(
        "--limit",
        type=_limit,
        metavar="D",
        help="stop the search at distance D: vertices farther away count as unreachable (dijkstra only)",
    )
    parser.add_argument(
        "--target",
        type=int,
        metavar="T",
        help="stop the search once vertex T is settled, and report its distance (dijkstra only)",
    )
    parser.add_argument(
        "--undirected",
        action="store_true",
        help="let every arc u -> v also run v -> u with the same weight",
    )
    parser.add_argument(
        "--progress",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="show a progress bar over several sources (needs tqdm; default: on when stderr is a terminal)",
    )
    parser.add_argument(
        "--output",
        metavar="FILE.npz",
        help="save the arrays 'distances' and 'predecessors' (with several sources, of shape "
        "(k, n), and 'sources') to this .npz file",
    )
    parser.add_argument(
        "--grid",
        nargs=2,
        type=_positive_int,
        metavar=("ROWS", "COLS"),
        help="size of the generated grid (default: %d %d); not with GRAPH" % DEFAULT_GRID,
    )
    return parser


def format_duration(seconds: float) -> str:
    """Human-readable duration with about three significant digits."""
    if seconds < 1.0:
        value, unit = seconds * 1e3, "ms"
    elif seconds < 120.0:
        value, unit = seconds, "s"
    else:
        value, unit = seconds / 60.0, "min"
    if value >= 100:
        return f"{value:.0f} {unit}"
    if value >= 10:
        return f"{value:.1f} {unit}"
    if value >= 1:
        return f"{value:.2f} {unit}"
    return f"{value:.3f} {unit}"


def _load(args: argparse.Namespace) -> Tuple[str, str, CSRArrays, float]:
    """Read or generate the graph: (description, what the time measures, csr, seconds)."""
    start = time.perf_counter()
    if args.graph is not None:
        csr = read_graph(args.graph)
        return args.graph, "load time", csr, time.perf_counter() - start
    rows, cols = args.grid if args.grid is not None else DEFAULT_GRID
    if rows * cols > MAX_VERTICES:
        raise _UsageError(f"a {rows} x {cols} grid has more than {MAX_VERTICES} vertices")
    csr = grid_graph(rows, cols, seed=DEFAULT_SEED)
    description = f"grid {rows} x {cols} (generated, seed {DEFAULT_SEED})"
    return description, "generation time", csr, time.perf_counter() - start


def _save(path: str, **arrays: np.ndarray) -> None:
    # Writing through a handle keeps the name exactly as given (np.savez would add
    # ".npz" to a bare path).
    with open(path, "wb") as handle:
        np.savez(handle, **arrays)  # type: ignore[arg-type]  # no array is named allow_pickle


def _sources(args: argparse.Namespace, n: int) -> np.ndarray:
    """The sources of --source, --sources or --random-sources as int64 ids, range-checked."""
    if args.random_sources is not None:
        if n == 0:
            raise _UsageError("the graph has no vertices to draw sources from")
        rng = np.random.default_rng(RANDOM_SOURCES_SEED)
        drawn: NDArray[np.int64] = rng.integers(0, n, args.random_sources, dtype=np.int64)
        return drawn
    given = [args.source] if args.sources is None else args.sources
    for source in given:
        if not 0 <= source < n:
            raise out_of_range("source", source, n)
    return np.array(given, dtype=np.int64)


def _listed(sources: np.ndarray) -> str:
    shown = ", ".join(str(s) for s in sources[:_LISTED_SOURCES])
    return shown + (", ..." if len(sources) > _LISTED_SOURCES else "")


def _one_source_lines(args: argparse.Namespace, distances: np.ndarray) -> List[str]:
    finite = distances[np.isfinite(distances)]
    lines = [
        f"algorithm: {args.algorithm} from source {args.source}",
        f"reachable: {finite.size} of {len(distances)}",
        f"largest distance: {float(finite.max()):.10g}" if finite.size else "largest distance: -",
        f"mean distance: {float(finite.mean()):.10g}" if finite.size else "mean distance: -",
    ]
    return lines + _stop_lines(args, distances, "")


def _several_sources_lines(args: argparse.Namespace, sources: np.ndarray, distances: np.ndarray) -> List[str]:
    n = distances.shape[1]
    reachable = np.isfinite(distances).sum(axis=1)
    lines = [
        f"algorithm: {args.algorithm} from {len(sources)} sources",
        f"sources: {_listed(sources)}",
        f"reachable from the first source: {int(reachable[0])} of {n}",
        f"reachable on average: {float(reachable.mean()):.10g} of {n}",
    ]
    return lines + _stop_lines(args, distances[0], " from the first source")


def _stop_lines(args: argparse.Namespace, distances: np.ndarray, whence: str) -> List[str]:
    """The limit, and the distance to the target of the row ``distances``."""
    lines = [] if args.limit is None else [f"limit: {args.limit:.10g}"]
    if args.target is not None:
        lines.append(f"distance to target {args.target}{whence}: {float(distances[args.target]):.10g}")
    return lines


def _run(args: argparse.Namespace) -> List[str]:
    _check_options(args)
    description, load_label, csr, load_seconds = _load(args)
    if args.undirected:
        csr = csr_both_ways(*csr)
        description += ", undirected"
    _check_hybrid_level(args, csr)
    indptr, indices, _ = csr
    n = max(int(indptr.shape[0]) - 1, 0)
    single = args.sources is None and args.random_sources is None
    sources = _sources(args, n)
    if args.target is not None and not 0 <= args.target < n:
        raise out_of_range("target", args.target, n)
    targets = None if args.target is None else np.array([args.target], dtype=np.int64)
    bar = {"desc": PROG, "leave": False} if not single and _progress_wanted(args) else None

    start = time.perf_counter()
    distances, predecessors = run_method(
        csr,
        (True, args.source) if single else (False, sources),
        lookup(args.algorithm),
        Options(args.seed, args.k or 0, args.t or 0),
        limit=args.limit,
        targets=targets,
        bar=bar,
    )
    compute_seconds = time.perf_counter() - start

    lines = [
        f"graph: {description}",
        f"vertices: {n}",
        f"edges: {int(indices.shape[0])}",
        *(_one_source_lines(args, distances) if single else _several_sources_lines(args, sources, distances)),
        f"{load_label}: {format_duration(load_seconds)}",
        f"computation time: {format_duration(compute_seconds)}",
    ]
    if not single:
        lines.append(f"time per source: {format_duration(compute_seconds / len(sources))}")
    if args.output is not None:
        _save(args.output, distances=distances, predecessors=predecessors, **({} if single else {"sources": sources}))
        lines.append(f"saved: {args.output}")
    return lines


def _one_line(message: str) -> str:
    return " ".join(str(message).split())


def _describe_os_error(exc: OSError) -> str:
    if exc.filename is not None and exc.strerror:
        return f"{os.fsdecode(exc.filename)}: {exc.strerror}"
    return str(exc) or type(exc).__name__


def _fail(message: str, status: int) -> int:
    print(f"{PROG}: error: {_one_line(message)}", file=sys.stderr)
    return status


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command line ``argv`` (default: ``sys.argv[1:]``); return the exit status."""
    parser = build_parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as exc:  # --help, or a usage error already printed by argparse
        return exc.code if isinstance(exc.code, int) else EXIT_USAGE
    if args.graph is not None and args.grid is not None:
        return _fail("give either GRAPH or --grid, not both", EXIT_USAGE)

    try:
        lines = _run(args)
    except (_UsageError, IndexError, OverflowError) as exc:
        return _fail(str(exc), EXIT_USAGE)
    except OSError as exc:
        return _fail(_describe_os_error(exc), EXIT_FAILURE)
    except (ValueError, TypeError) as exc:
        return _fail(str(exc), EXIT_FAILURE)
    except MemoryError as exc:
        text = str(exc)
        return _fail(text if text.startswith("out of memory") else f"out of memory: {text}", EXIT_FAILURE)
    except KeyboardInterrupt:
        return _fail("interrupted", 130)
    except (Exception, InternalError) as exc:  # never a traceback, even from inside the core
        return _fail(f"{type(exc).__name__}: {exc}", EXIT_FAILURE)

    try:
        print("\n".join(lines))
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (e.g. piped into `head`); silence the flush at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_FAILURE
    return EXIT_OK
