"""Multi-source runs with ``(k, n)`` results.

The native functions return flat row-major arrays of ``k * n`` elements; these
wrappers return views of them shaped ``(k, n)``, row ``i`` holding the result
for ``sources[i]``. No data is copied.
"""

from __future__ import annotations

from typing import Tuple

import numpy as np

from . import _quorvandelix

__all__ = ["dijkstra_multisource", "bmssp_multisource"]


def _as_rows(flat: Tuple[np.ndarray, np.ndarray], indptr, sources) -> Tuple[np.ndarray, np.ndarray]:
    # Only reached after the native call accepted both as one-dimensional arrays.
    shape = (len(sources), len(indptr) - 1)
    distances, predecessors = flat
    return distances.reshape(shape), predecessors.reshape(shape)


def dijkstra_multisource(indptr, indices, weights, sources):
    """Shortest paths from each of ``sources`` with Dijkstra's algorithm, rows in parallel.

    ``sources`` is a one-dimensional int64 array of k vertex ids (repeats allowed).
    Returns ``(distances, predecessors)`` of shapes ``(k, n)``, float64 and int32;
    row ``i`` is bit-identical to ``dijkstra(indptr, indices, weights, sources[i])``.
    Out-of-range sources raise IndexError (the first one in order), invalid
    weights or structure ValueError; no partial result is returned.
    """
    return _as_rows(_quorvandelix.dijkstra_multisource(indptr, indices, weights, sources), indptr, sources)


def bmssp_multisource(indptr, indices, weights, sources, seed=0):
    """Shortest paths from each of ``sources`` with BMSSP, rows in parallel.

    Like :func:`dijkstra_multisource`; row ``i`` equals
    ``bmssp(indptr, indices, weights, sources[i], seed)``, every row drawing its
    pivots from the same ``seed``.
    """
    return _as_rows(_quorvandelix.bmssp_multisource(indptr, indices, weights, sources, seed), indptr, sources)
