"""The CSR arrays the native functions take: their size limit, their check, and their
assembly from an arc list."""

from __future__ import annotations

from typing import Any, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _quorvandelix

__all__ = [
    "MAX_VERTICES",
    "CSRArrays",
    "Result",
    "ONE_VERTEX",
    "as_contiguous",
    "check_csr",
    "csr_from_arcs",
    "csr_both_ways",
]

#: The largest vertex count the native functions accept (vertex ids are int32).
MAX_VERTICES = int(np.iinfo(np.int32).max)

#: ``(indptr, indices, weights)``: int64, int32 and float64 one-dimensional arrays.
CSRArrays = Tuple[NDArray[np.int64], NDArray[np.int32], NDArray[np.float64]]
#: ``(distances, predecessors)``: float64 and int32, of shape ``(n,)`` or ``(k, n)``.
Result = Tuple[NDArray[np.float64], NDArray[np.int32]]
#: A graph of one vertex and no edges, on which a call checks only its other arguments.
ONE_VERTEX = (np.zeros(2, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0, dtype=np.float64))


def as_contiguous(values: Any, dtype: Any) -> NDArray[Any]:
    """``values`` as a C-contiguous, aligned array of ``dtype``, copied only when it is not one."""
    return np.require(values, dtype=dtype, requirements=("C", "A"))


def check_csr(indptr: np.ndarray, indices: np.ndarray, weights: np.ndarray) -> None:
    """Raises what the native functions raise for arrays that are not a CSR graph, with
    their messages: the arrays' types, shape and structure. The weights' values are not
    checked."""
    _quorvandelix.bmssp_multisource(indptr, indices, weights, np.zeros(0, dtype=np.int64))


def csr_from_arcs(
    n: int, tails: np.ndarray, heads: np.ndarray, weights: np.ndarray
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Return ``(indptr int64, indices int32, weights float64)`` for arcs ``tails[k] -> heads[k]``.

    Vertex ids are 0-based and must already lie in ``[0, n)`` with ``n`` fitting in
    int32. Arcs are grouped by tail with a stable sort, so within a row they keep
    the order of the input.
    """
    tails = np.asarray(tails, dtype=np.int64)
    heads = np.asarray(heads)
    weights = np.asarray(weights, dtype=np.float64)
    if not (tails.shape == heads.shape == weights.shape) or tails.ndim != 1:
        raise ValueError("tails, heads and weights must be 1-D arrays of one length")
    for name, ids in (("tail", tails), ("head", heads)):
        if ids.size and (ids.min() < 0 or ids.max() >= n):
            raise ValueError(f"a {name} vertex id is outside [0, {n})")

    counts = np.bincount(tails, minlength=n) if tails.size else np.zeros(n, dtype=np.int64)
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(counts, out=indptr[1:])

    if tails.size and np.any(tails[1:] < tails[:-1]):
        order = np.argsort(tails, kind="stable")
        heads = heads[order]
        weights = weights[order]
    return (
        indptr,
        as_contiguous(heads, np.int32),
        as_contiguous(weights, np.float64),
    )


def csr_both_ways(
    indptr: np.ndarray, indices: np.ndarray, weights: np.ndarray
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The CSR arrays of the graph in which every arc ``u -> v`` also runs ``v -> u``.

    Row ``u`` holds ``u``'s own arcs in their order, then the reversed arcs
    ``v -> u`` ordered by ``v`` (and by position within ``v``'s row). Nothing is
    merged: an arc given both ways becomes two parallel arcs each way, so the
    shorter of the two weights is the one any shortest path takes. Arrays that are not
    a CSR graph raise as :func:`check_csr`.
    """
    check_csr(indptr, indices, weights)
    n = len(indptr) - 1
    tails = np.repeat(np.arange(n, dtype=np.int64), np.diff(indptr))
    return csr_from_arcs(
        n,
        np.concatenate([tails, indices.astype(np.int64)]),
        np.concatenate([indices, tails.astype(indices.dtype)]),
        np.concatenate([weights, weights]),
    )
