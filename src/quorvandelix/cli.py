"""Command-line tool: single-source shortest paths on a graph file or a generated grid.

Usage::

    quorvandelix [GRAPH] [--algorithm NAME] [--source S] [--output FILE.npz] [--grid ROWS COLS]

Without GRAPH the built-in road-like grid (1000 x 1000 vertices by default) is
generated. A summary goes to stdout; errors are reported on one line on stderr.
Exit status: 0 on success, 1 when the graph cannot be read or processed, 2 for a
bad command line (including a source vertex the graph does not have).
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import InternalError, bmssp, dijkstra
from .graphs import DEFAULT_SEED, grid_graph
from .readers import SUPPORTED_EXTENSIONS, read_graph

__all__ = ["ALGORITHMS", "main"]

PROG = "quorvandelix"

#: Shortest-path algorithms by name: ``f(indptr, indices, weights, source, options)``
#: returning ``(distances, predecessors)``; ``options`` is the parsed command line.
#: A new algorithm only needs an entry here.
ALGORITHMS: Dict[str, Callable[..., Tuple[np.ndarray, np.ndarray]]] = {
    "dijkstra": lambda indptr, indices, weights, source, options: dijkstra(
        indptr, indices, weights, source
    ),
    "bmssp": lambda indptr, indices, weights, source, options: bmssp(
        indptr, indices, weights, source, options.seed
    ),
}

DEFAULT_ALGORITHM = "dijkstra"
DEFAULT_GRID = (1000, 1000)

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2

_MAX_VERTICES = int(np.iinfo(np.int32).max)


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


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description=(
            "Single-source shortest paths on a directed graph with non-negative weights. "
            "Reads GRAPH (" + ", ".join(SUPPORTED_EXTENSIONS) + ") or, without it, "
            "generates a road-like %d x %d grid with random weights (seed %d)."
            % (DEFAULT_GRID + (DEFAULT_SEED,))
        ),
    )
    parser.add_argument("graph", nargs="?", metavar="GRAPH", help="graph file to read")
    parser.add_argument(
        "--algorithm",
        choices=sorted(ALGORITHMS),
        default=DEFAULT_ALGORITHM,
        help="shortest-path algorithm (default: %(default)s)",
    )
    parser.add_argument(
        "--source", type=int, default=0, metavar="S", help="0-based source vertex (default: 0)"
    )
    parser.add_argument(
        "--seed",
        type=int,
        default=0,
        metavar="SEED",
        help="pivot seed of the BMSSP algorithms, 0 to 2**64-1 (default: 0)",
    )
    parser.add_argument(
        "--output",
        metavar="FILE.npz",
        help="save the arrays 'distances' and 'predecessors' to this .npz file",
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


def _load(args: argparse.Namespace) -> Tuple[str, str, Tuple[np.ndarray, ...], float]:
    """Read or generate the graph: (description, what the time measures, csr, seconds)."""
    start = time.perf_counter()
    if args.graph is not None:
        csr = read_graph(args.graph)
        return args.graph, "load time", csr, time.perf_counter() - start
    rows, cols = args.grid if args.grid is not None else DEFAULT_GRID
    if rows * cols > _MAX_VERTICES:
        raise _UsageError(f"a {rows} x {cols} grid has more than {_MAX_VERTICES} vertices")
    csr = grid_graph(rows, cols, seed=DEFAULT_SEED)
    description = f"grid {rows} x {cols} (generated, seed {DEFAULT_SEED})"
    return description, "generation time", csr, time.perf_counter() - start


def _save(path: str, distances: np.ndarray, predecessors: np.ndarray) -> None:
    # Writing through a handle keeps the name exactly as given (np.savez would add
    # ".npz" to a bare path).
    with open(path, "wb") as handle:
        np.savez(handle, distances=distances, predecessors=predecessors)


def _run(args: argparse.Namespace) -> List[str]:
    description, load_label, (indptr, indices, weights), load_seconds = _load(args)
    n = max(int(indptr.shape[0]) - 1, 0)
    if not 0 <= args.source < n:
        raise IndexError(f"source {args.source} is out of range for graph with {n} vertices")

    algorithm = ALGORITHMS[args.algorithm]
    start = time.perf_counter()
    distances, predecessors = algorithm(indptr, indices, weights, args.source, args)
    compute_seconds = time.perf_counter() - start

    finite = distances[np.isfinite(distances)]
    lines = [
        f"graph: {description}",
        f"vertices: {n}",
        f"edges: {int(indices.shape[0])}",
        f"algorithm: {args.algorithm} from source {args.source}",
        f"reachable: {finite.size} of {n}",
        f"largest distance: {float(finite.max()):.10g}" if finite.size else "largest distance: -",
        f"mean distance: {float(finite.mean()):.10g}" if finite.size else "mean distance: -",
        f"{load_label}: {format_duration(load_seconds)}",
        f"computation time: {format_duration(compute_seconds)}",
    ]
    if args.output is not None:
        _save(args.output, distances, predecessors)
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
    except MemoryError:
        return _fail("out of memory", EXIT_FAILURE)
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
