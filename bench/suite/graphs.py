"""The suite's graph families, generated deterministically from fixed seeds.

Every generator returns CSR arrays ``(indptr int64, indices int32, weights float64)``.
The grid and the out-regular random graph come from :mod:`quorvandelix.graphs`; the
R-MAT generator lives here because only the benchmarks need it.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, List, Tuple

import numpy as np

from quorvandelix.graphs import grid_graph, random_graph

CSRArrays = Tuple[np.ndarray, np.ndarray, np.ndarray]

#: Graph500 initiator probabilities; D = 1 - A - B - C = 0.05.
RMAT_A, RMAT_B, RMAT_C = 0.57, 0.19, 0.19
#: Edge factor: m = EDGE_FACTOR * n (Graph500 uses 16).
EDGE_FACTOR = 8
#: One seed per family, so a graph never depends on which others were generated.
SEEDS = {"grid": 11, "random": 12, "rmat": 13}


def rmat_graph(
    scale: int,
    edge_factor: int = EDGE_FACTOR,
    seed: int = SEEDS["rmat"],
    a: float = RMAT_A,
    b: float = RMAT_B,
    c: float = RMAT_C,
    low: float = 1.0,
    high: float = 100.0,
) -> CSRArrays:
    """R-MAT power-law digraph on ``n = 2**scale`` vertices with ``edge_factor * n`` arcs.

    Each arc picks its tail and head bit by bit: at each of the ``scale`` levels it falls
    into the quadrant (0, 0), (0, 1), (1, 0) or (1, 1) with probability a, b, c and
    1 - a - b - c. As in Graph500, vertex ids are then relabelled by a random
    permutation, so that the high-degree vertices are not the low ids. Self-loops and
    parallel arcs are kept (they are valid input); weights are uniform in
    ``[low, high)``. Within a tail's row the arcs keep their order of generation.
    Vectorised: one pass over all arcs per level.
    """
    scale, edge_factor = int(scale), int(edge_factor)
    if not 0 <= scale <= 30:
        raise ValueError(f"scale must be in [0, 30], got {scale}")
    if edge_factor < 0:
        raise ValueError(f"edge_factor must be non-negative, got {edge_factor}")
    if min(a, b, c) < 0 or a + b + c > 1:
        raise ValueError(f"need a, b, c >= 0 and a + b + c <= 1, got {a}, {b}, {c}")
    if not 0.0 < low < high < np.inf:
        raise ValueError(f"weights need 0 < low < high < inf, got low={low}, high={high}")
    n = 1 << scale
    m = edge_factor * n
    rng = np.random.default_rng(seed)
    tails = np.zeros(m, dtype=np.int64)
    heads = np.zeros(m, dtype=np.int64)
    for level in range(scale):
        r = rng.random(m)
        tail_bit = r >= a + b                                  # quadrants (1, 0), (1, 1)
        head_bit = ((r >= a) & (r < a + b)) | (r >= a + b + c)  # quadrants (0, 1), (1, 1)
        tails |= tail_bit.astype(np.int64) << level
        heads |= head_bit.astype(np.int64) << level
    permutation = rng.permutation(n)
    tails = permutation[tails]
    heads = permutation[heads]
    weights = rng.uniform(low, high, size=m)

    order = np.argsort(tails, kind="stable")
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(np.bincount(tails, minlength=n), out=indptr[1:])
    indices = np.ascontiguousarray(heads[order], dtype=np.int32)
    weights = np.ascontiguousarray(weights[order])
    return indptr, indices, weights


@dataclass(frozen=True)
class GraphCase:
    """One graph of the suite: a family at one size."""

    family: str
    label: str            # e.g. "1e6", the order of magnitude of the arc count
    parameters: str       # how it is made, e.g. "rows=500 cols=500"
    make: Callable[[], CSRArrays]


def _grid(side: int) -> Callable[[], CSRArrays]:
    return lambda: grid_graph(side, side, seed=SEEDS["grid"])


def _random(n: int) -> Callable[[], CSRArrays]:
    return lambda: random_graph(n, EDGE_FACTOR, seed=SEEDS["random"])


def _rmat(scale: int) -> Callable[[], CSRArrays]:
    return lambda: rmat_graph(scale, seed=SEEDS["rmat"])


# Sizes chosen so that each family has about 10^4, 10^5, 10^6 and 10^7 arcs.
# grid: 4 * side * (side - 1) arcs; random: 8 n; R-MAT: 8 * 2^scale.
_SIZES = {
    "grid": [("1e4", 50), ("1e5", 158), ("1e6", 500), ("1e7", 1581)],
    "random": [("1e4", 1_250), ("1e5", 12_500), ("1e6", 125_000), ("1e7", 1_250_000)],
    "rmat": [("1e4", 10), ("1e5", 14), ("1e6", 17), ("1e7", 20)],
}
FAMILIES = list(_SIZES)
LABELS = ["1e4", "1e5", "1e6", "1e7"]


def graph_cases(families: List[str], labels: List[str]) -> List[GraphCase]:
    """The suite's graphs for the given families and size labels, smallest first."""
    cases = []
    for label in labels:
        for family in families:
            for size_label, size in _SIZES[family]:
                if size_label != label:
                    continue
                if family == "grid":
                    cases.append(GraphCase(family, label, f"rows=cols={size}", _grid(size)))
                elif family == "random":
                    cases.append(GraphCase(family, label, f"n={size} out_degree={EDGE_FACTOR}", _random(size)))
                else:
                    cases.append(GraphCase(family, label, f"scale={size} edge_factor={EDGE_FACTOR}", _rmat(size)))
    return cases


def main_source(indptr: np.ndarray) -> int:
    """The single-source searches start at the lowest-numbered vertex of largest out-degree."""
    return int(np.argmax(np.diff(indptr)))


def multi_sources(indptr: np.ndarray, k: int, seed: int = 7) -> np.ndarray:
    """k distinct vertices of positive out-degree, drawn with a fixed seed (int64)."""
    candidates = np.flatnonzero(np.diff(indptr) > 0)
    rng = np.random.default_rng(seed)
    chosen = rng.choice(candidates, size=min(k, candidates.size), replace=False)
    return np.ascontiguousarray(chosen, dtype=np.int64)


def tails_of(indptr: np.ndarray) -> np.ndarray:
    """The tail of every arc, in CSR order (int64)."""
    n = len(indptr) - 1
    return np.repeat(np.arange(n, dtype=np.int64), np.diff(indptr))


__all__: List[str] = ["rmat_graph", "GraphCase", "graph_cases", "main_source", "multi_sources",
                      "tails_of", "FAMILIES", "LABELS", "SEEDS", "EDGE_FACTOR"]
