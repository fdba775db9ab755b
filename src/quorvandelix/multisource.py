"""Multi-source runs with ``(k, n)`` results.

The native functions return flat row-major arrays of ``k * n`` elements; these
wrappers return views of them shaped ``(k, n)``, row ``i`` holding the result
for ``sources[i]``. No data is copied.
"""

from __future__ import annotations

from typing import Any, SupportsIndex

import numpy as np
from numpy.typing import NDArray

from . import _quorvandelix
from .csr import ONE_VERTEX, Result, check_csr
from .sources import check_source_range

__all__ = ["dijkstra_multisource", "bmssp_multisource"]


def _as_rows(flat: Result, indptr: NDArray[Any], sources: NDArray[Any]) -> Result:
    # Only reached after the native call accepted both as one-dimensional arrays.
    shape = (len(sources), len(indptr) - 1)
    distances, predecessors = flat
    return distances.reshape(shape), predecessors.reshape(shape)


def dijkstra_multisource(
    indptr: NDArray[np.int64], indices: NDArray[np.int32], weights: NDArray[np.float64], sources: NDArray[np.int64]
) -> Result:
    """Shortest paths from each of ``sources`` with Dijkstra's algorithm, rows in parallel.

    ``sources`` is a one-dimensional int64 array of k vertex ids (repeats allowed).
    Returns ``(distances, predecessors)`` of shapes ``(k, n)``, float64 and int32;
    row ``i`` is bit-identical to ``dijkstra(indptr, indices, weights, sources[i])``.
    Out-of-range sources raise IndexError (the first one in order), invalid
    weights or structure ValueError; no partial result is returned.
    """
    return _as_rows(_quorvandelix.dijkstra_multisource(indptr, indices, weights, sources), indptr, sources)


def bmssp_multisource(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    seed: SupportsIndex = 0,
) -> Result:
    """Shortest paths from each of ``sources`` with BMSSP, rows in parallel.

    Like :func:`dijkstra_multisource`; row ``i`` equals
    ``bmssp(indptr, indices, weights, sources[i], seed)``, every row drawing its
    pivots from the same ``seed``.
    """
    return _as_rows(_quorvandelix.bmssp_multisource(indptr, indices, weights, sources, seed), indptr, sources)


def variant_multisource(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    variant: str,
    seed: SupportsIndex = 0,
    k: SupportsIndex = 0,
    t: SupportsIndex = 0,
) -> Result:
    """Shortest paths from each of ``sources`` with the research variant ``variant`` of BMSSP.

    Row ``i`` is ``bmssp_variant(indptr, indices, weights, sources[i], variant, seed, k, t)``;
    the rows run one after another. Before any row, and with no sources too, the call
    checks the arrays (:func:`~quorvandelix.csr.check_csr`), then the sources (IndexError
    for the first one out of range), then ``variant``, ``seed``, ``k`` and ``t``; the rows
    check the weights.
    """
    check_csr(indptr, indices, weights)
    n = len(indptr) - 1
    check_source_range(sources, n)
    _quorvandelix.bmssp_variant(*ONE_VERTEX, 0, variant, seed=seed, k=k, t=t)
    distances = np.empty((len(sources), n), dtype=np.float64)
    predecessors = np.empty((len(sources), n), dtype=np.int32)
    for i, source in enumerate(sources.tolist()):
        distances[i], predecessors[i] = _quorvandelix.bmssp_variant(
            indptr, indices, weights, source, variant, seed=seed, k=k, t=t
        )
    return distances, predecessors
