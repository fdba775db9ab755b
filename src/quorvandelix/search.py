"""Dijkstra searches that stop early, and the one search from the nearest of
several sources, with ``(k, n)`` rows like the multi-source functions."""

from __future__ import annotations

from typing import Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _quorvandelix
from .csr import Result
from .multisource import _as_rows

__all__ = ["dijkstra_search", "dijkstra_nearest"]


def dijkstra_search(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    limit: Optional[float] = None,
    targets: Optional[NDArray[np.int64]] = None,
) -> Result:
    """Dijkstra from each of ``sources`` that stops early; rows in parallel.

    ``sources`` and ``targets`` are one-dimensional int64 arrays. A row's search
    stops before settling a vertex farther than ``limit`` from its source, and
    right after settling the last vertex of ``targets``. Settled vertices have
    exactly the distances and predecessors of :func:`quorvandelix.dijkstra`;
    every other vertex has ``inf`` and ``-1``. (A vertex at the same distance as
    the last target may be settled or not, as the heap's tie order has it.)
    Returns ``(distances, predecessors)`` of shape ``(k, n)``.
    """
    flat = _quorvandelix.dijkstra_search(indptr, indices, weights, sources, limit, targets)
    return _as_rows(flat, indptr, sources)


def dijkstra_nearest(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    limit: Optional[float] = None,
    targets: Optional[NDArray[np.int64]] = None,
) -> Tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int32]]:
    """One Dijkstra search from all of ``sources`` at once (scipy's ``min_only``).

    Returns ``(distances, predecessors, nearest)`` of shape ``(n,)``: the distance
    from the nearest source, the predecessor on that path, and that source's id
    (``-1`` where no source reaches). Each source the search settles is its own
    nearest source (one it does not, as it stops at a target, is ``inf`` / ``-1``). A
    vertex equally far from several sources gets the nearest source of its
    predecessor, which is the tail that Dijkstra's tie rules settle first; so
    the predecessors always form shortest-path trees, one per source.
    ``limit`` and ``targets`` stop the search as in :func:`dijkstra_search`.
    """
    return _quorvandelix.dijkstra_search(indptr, indices, weights, sources, limit, targets, True)
