"""The work of one task: a block of sources run on the worker's copy of the graph.

Every function here takes the graph as the :class:`HeldGraph` of the arrays the
client converted, and a block of source ids (int64), and runs on a worker (or a
thread of the local scheduler). The rows come from :func:`shortest_paths` itself,
so a task computes, and fails, exactly as the local call does.
"""

from __future__ import annotations

from typing import Any, List, Tuple

import numpy as np
from numpy.typing import NDArray

from ..api import shortest_paths
from ..csr import CSRArrays

Nearest = Tuple[np.ndarray, np.ndarray]


class HeldGraph:
    """The converted ``(indptr, indices, weights)`` as one opaque value of the task graph:
    some Dask versions take a bare tuple there for a task, and fail on it."""

    def __init__(self, arrays: CSRArrays) -> None:
        self.arrays = arrays

    def __sizeof__(self) -> int:  # what Dask counts for memory and transfers
        return object.__sizeof__(self) + sum(part.nbytes for part in self.arrays)


def rows(graph: HeldGraph, sources: NDArray[np.int64], method: str, seed: int, return_predecessors: bool) -> Any:
    """The ``(k, n)`` rows of ``sources``, as ``shortest_paths`` returns them locally."""
    return shortest_paths(graph.arrays, sources, method=method, seed=seed, return_predecessors=return_predecessors)


def nearest_in_block(graph: HeldGraph, sources: NDArray[np.int64], first: int, method: str, seed: int) -> Nearest:
    """For every vertex, the distance to the closest of ``sources`` and that source's
    position in the whole source list (``first`` is the block's); -1 where none reaches."""
    dist = rows(graph, sources, method, seed, False)
    n = dist.shape[1]
    if len(sources) == 0:
        return np.full(n, np.inf), np.full(n, -1, dtype=np.int64)
    which = np.argmin(dist, axis=0)  # the first of equally close sources
    best = np.take_along_axis(dist, which[np.newaxis], axis=0)[0]
    return best, np.where(best == np.inf, -1, which + first)


def merge_nearest(parts: List[Nearest]) -> Nearest:
    """Fold partial results given in source order: a later part wins only where it is
    strictly closer, so ties keep the earliest source, as one block would."""
    best, which = parts[0]
    for other_best, other_which in parts[1:]:
        closer = other_best < best
        best = np.where(closer, other_best, best)
        which = np.where(closer, other_which, which)
    return best, which


def closeness_in_block(
    graph: HeldGraph, sources: NDArray[np.int64], method: str, seed: int
) -> Tuple[np.ndarray, np.ndarray]:
    """Per source: the number of vertices it reaches (itself included) and the sum of
    their distances, each row summed on its own so blocks never change the figures."""
    dist = rows(graph, sources, method, seed, False)
    unreached = dist == np.inf
    dist[unreached] = 0.0
    return dist.shape[1] - unreached.sum(axis=1, dtype=np.int64), dist.sum(axis=1)
