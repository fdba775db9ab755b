"""Deterministic synthetic graphs in CSR form, for the command-line tool and benchmarks.

Every generator returns ``(indptr, indices, weights)`` as 1-D C-contiguous arrays of
dtypes int64, int32 and float64, ready for the shortest-path functions.
"""

from __future__ import annotations

import operator

import numpy as np

from .csr import MAX_VERTICES, CSRArrays

__all__ = ["DEFAULT_SEED", "grid_graph", "random_graph"]

#: Seed of the built-in default graph; the same seed always gives the same graph.
DEFAULT_SEED = 1


def _check_weight_range(low: float, high: float) -> None:
    if not (0.0 < low < high < np.inf):
        raise ValueError(f"weights need 0 < low < high < inf, got low={low}, high={high}")


def grid_graph(
    rows: int,
    cols: int,
    seed: int = DEFAULT_SEED,
    low: float = 1.0,
    high: float = 100.0,
) -> CSRArrays:
    """Road-like grid of ``rows * cols`` vertices with arcs both ways between 4-neighbours.

    Vertex ``r * cols + c`` sits at row ``r``, column ``c``. Each street (pair of
    neighbours) gets one weight drawn uniformly from ``[low, high)``, used by both of
    its directions, so the graph has ``2 * (rows * (cols - 1) + cols * (rows - 1))``
    arcs. Within a vertex's row of the CSR the heads are in increasing order
    (up, left, right, down).
    """
    rows, cols = operator.index(rows), operator.index(cols)
    if rows < 1 or cols < 1:
        raise ValueError(f"a grid needs at least one row and one column, got {rows} x {cols}")
    if rows * cols > MAX_VERTICES:
        raise ValueError(f"a {rows} x {cols} grid has more than {MAX_VERTICES} vertices")
    _check_weight_range(low, high)

    rng = np.random.default_rng(seed)
    # One weight per street: horizontal ones between (r, c) and (r, c + 1), then
    # vertical ones between (r, c) and (r + 1, c).
    horizontal = rng.uniform(low, high, size=(rows, cols - 1))
    vertical = rng.uniform(low, high, size=(rows - 1, cols))

    n = rows * cols
    vertex = np.arange(n, dtype=np.int64).reshape(rows, cols)
    has_up = np.zeros((rows, cols), dtype=np.int64)
    has_up[1:, :] = 1
    has_left = np.zeros((rows, cols), dtype=np.int64)
    has_left[:, 1:] = 1
    has_right = np.zeros((rows, cols), dtype=np.int64)
    has_right[:, :-1] = 1
    has_down = np.zeros((rows, cols), dtype=np.int64)
    has_down[:-1, :] = 1

    degree = has_up + has_left + has_right + has_down
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(degree.ravel(), out=indptr[1:])
    start = indptr[:-1].reshape(rows, cols)
    m = int(indptr[-1])
    indices = np.empty(m, dtype=np.int32)
    weights = np.empty(m, dtype=np.float64)

    # Slot of each direction inside a row: the directions present before it.
    up_slot = start[1:, :]
    indices[up_slot] = vertex[:-1, :]
    weights[up_slot] = vertical

    left_slot = (start + has_up)[:, 1:]
    indices[left_slot] = vertex[:, :-1]
    weights[left_slot] = horizontal

    right_slot = (start + has_up + has_left)[:, :-1]
    indices[right_slot] = vertex[:, 1:]
    weights[right_slot] = horizontal

    down_slot = (start + has_up + has_left + has_right)[:-1, :]
    indices[down_slot] = vertex[1:, :]
    weights[down_slot] = vertical

    return indptr, indices, weights


def random_graph(
    n: int,
    out_degree: int,
    seed: int = DEFAULT_SEED,
    low: float = 1.0,
    high: float = 100.0,
) -> CSRArrays:
    """Directed graph where every vertex has ``out_degree`` arcs to uniformly random heads.

    Heads are drawn independently (self-loops and parallel arcs may occur), weights
    uniformly from ``[low, high)``. The graph has ``n * out_degree`` arcs.
    """
    n, out_degree = operator.index(n), operator.index(out_degree)
    if n < 1:
        raise ValueError(f"a graph needs at least one vertex, got n={n}")
    if n > MAX_VERTICES:
        raise ValueError(f"n={n} is more than {MAX_VERTICES} vertices")
    if out_degree < 0:
        raise ValueError(f"out_degree must be non-negative, got {out_degree}")
    _check_weight_range(low, high)

    rng = np.random.default_rng(seed)
    m = n * out_degree
    indptr = np.arange(n + 1, dtype=np.int64) * out_degree
    indices = rng.integers(0, n, size=m, dtype=np.int32)
    weights = rng.uniform(low, high, size=m)
    return indptr, indices, weights
