"""Graph adapters: the graphs users hold (``scipy.sparse`` matrices, networkx graphs,
tuples of arrays) as the three CSR arrays the native functions take.

Arrays of the input are reused wherever their dtype and layout are already right.
Neither scipy nor networkx is imported here: a ``scipy.sparse`` object is recognised
only if ``scipy.sparse`` is already loaded (it must be, for such an object to exist),
and a networkx graph by its ``adj`` and ``is_directed`` attributes.
"""

from __future__ import annotations

import sys
from numbers import Real
from typing import Any, Callable, Dict, Hashable, List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from .csr import MAX_VERTICES, CSRArrays, as_contiguous, csr_from_arcs

__all__ = ["Converted", "convert", "check_weights", "is_networkx_graph", "type_name", "describe_array"]


class Converted:
    """CSR arrays plus what the caller needs to know about the original graph."""

    __slots__ = ("indptr", "indices", "weights", "describe_edge", "node_index")
    indptr: NDArray[np.int64]
    indices: NDArray[np.int32]
    weights: NDArray[np.float64]
    describe_edge: Callable[[int], str]
    node_index: Optional[Dict[Hashable, int]]

    def __init__(
        self,
        arrays: CSRArrays,
        describe_edge: Callable[[int], str],
        node_index: Optional[Dict[Hashable, int]] = None,
    ) -> None:
        self.indptr, self.indices, self.weights = arrays
        self.describe_edge = describe_edge  # position in `weights` -> text naming the edge
        self.node_index = node_index  # networkx node label -> vertex id, else None

    @property
    def arrays(self) -> CSRArrays:
        """``(indptr, indices, weights)``."""
        return self.indptr, self.indices, self.weights


def type_name(obj: Any) -> str:
    """The name of ``obj``'s type, as messages show it."""
    return type(obj).__qualname__


def describe_array(array: np.ndarray) -> str:
    """``array``'s dimensions and dtype, as messages show them."""
    return f"{array.ndim}-D {array.dtype} array"


def _check_vertex_count(n: int) -> None:
    if n > MAX_VERTICES:
        raise ValueError(f"graph with {n} vertices is too large; at most {MAX_VERTICES} vertices are supported")


def _as_index_array(values: Any, name: str, dtype: type) -> np.ndarray:
    array = np.asarray(values)
    if array.ndim == 1 and array.size == 0:  # an empty list is a float64 array
        return np.zeros(0, dtype=dtype)
    if array.ndim != 1 or array.dtype.kind not in "iu":
        raise TypeError(f"argument '{name}': expected a 1-D array of integers, got a {describe_array(array)}")
    if array.dtype != dtype and array.size and not np.can_cast(array.dtype, dtype, "safe"):
        info = np.iinfo(dtype)
        if int(array.min()) < info.min or int(array.max()) > info.max:  # not through float64
            raise ValueError(
                f"argument '{name}': values must fit in {np.dtype(dtype).name} "
                f"(got values in [{array.min()}, {array.max()}])"
            )
    return as_contiguous(array, dtype)


def _as_weight_array(values: Any, name: str = "weights") -> np.ndarray:
    array = np.asarray(values)
    if array.ndim != 1 or array.dtype.kind not in "biuf":
        raise TypeError(f"argument '{name}': expected a 1-D array of real numbers, got a {describe_array(array)}")
    return as_contiguous(array, np.float64)


def _edge_by_position(indptr: np.ndarray, indices: np.ndarray) -> Callable[[int], str]:
    def describe(position: int) -> str:
        tail = int(np.searchsorted(indptr, position, side="right")) - 1
        return f"edge {tail} -> {int(indices[position])}"

    return describe


def _from_tuple(graph: Tuple[Any, ...]) -> Converted:
    if len(graph) != 3:
        raise TypeError(f"a graph tuple must be (indptr, indices, weights), got a tuple of length {len(graph)}")
    indptr_in, indices_in, weights_in = graph
    indptr_arr = np.asarray(indptr_in)
    if indptr_arr.ndim == 1:  # checked in full below; this only keeps the size check first
        _check_vertex_count(len(indptr_arr) - 1)
    indptr = _as_index_array(indptr_arr, "indptr", np.int64)
    indices = _as_index_array(indices_in, "indices", np.int32)
    weights = _as_weight_array(weights_in)
    return Converted((indptr, indices, weights), lambda position: f"weights[{position}]")


def _scipy_sparse_module() -> Any:
    # A scipy.sparse object cannot exist unless scipy.sparse has been imported.
    return sys.modules.get("scipy.sparse")


def _coo_parts_of_dia(matrix: Any) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    # scipy's own DIA conversions drop explicit zeros; every in-range stored value is
    # an entry here, as in the other formats (and as DIA's nnz counts them).
    n_rows, n_cols = matrix.shape
    data = np.asarray(matrix.data)
    length = min(data.shape[1], n_cols)
    rows, cols, values = [], [], []
    for diagonal, offset in enumerate(np.asarray(matrix.offsets).tolist()):
        col = np.arange(max(0, offset), min(n_rows + offset, length), dtype=np.int64)
        rows.append(col - offset)
        cols.append(col)
        values.append(data[diagonal, col])
    if not rows:
        return np.zeros(0, np.int64), np.zeros(0, np.int64), np.zeros(0, data.dtype)
    return np.concatenate(rows), np.concatenate(cols), np.concatenate(values)


def _from_scipy_sparse(matrix: Any) -> Converted:
    shape = tuple(matrix.shape)
    if len(shape) != 2 or shape[0] != shape[1]:
        raise ValueError(f"adjacency matrix must be square (got shape {shape})")
    n = int(shape[0])
    _check_vertex_count(n)
    dtype = np.dtype(matrix.dtype)
    if dtype.kind not in "biuf":
        raise TypeError(f"edge weights must be real numbers (got a sparse matrix of {dtype})")

    fmt = matrix.format
    if fmt == "csc":
        matrix = matrix.tocsr()  # keeps duplicate entries, unlike COO's conversions
        fmt = "csr"
    if fmt == "csr":
        indptr = _as_index_array(matrix.indptr, "indptr", np.int64)
        end = int(indptr[-1])  # scipy may keep unused room at the ends of indices and data
        indices_in, data = matrix.indices, matrix.data
        if len(indices_in) > end or len(data) > end:
            indices_in, data = indices_in[:end], data[:end]
        indices = _as_index_array(indices_in, "indices", np.int32)
        weights = _as_weight_array(data)
        arrays = (indptr, indices, weights)
    else:
        if fmt == "coo":
            rows, cols, values = matrix.row, matrix.col, matrix.data
        elif fmt == "dia":
            rows, cols, values = _coo_parts_of_dia(matrix)
        else:  # bsr, lil, dok: their COO form lists every stored entry
            coo = matrix.tocoo()
            rows, cols, values = coo.row, coo.col, coo.data
        # A stable sort by row keeps repeated entries as parallel edges, in stored order.
        arrays = csr_from_arcs(n, rows, cols, _as_weight_array(values))
    return Converted(arrays, _edge_by_position(arrays[0], arrays[1]))


def is_networkx_graph(graph: Any) -> bool:
    """Whether ``graph`` looks like a networkx graph."""
    return hasattr(graph, "adj") and callable(getattr(graph, "is_directed", None))


def _from_networkx(graph: Any, weight: Optional[Hashable]) -> Converted:
    if callable(weight):
        raise TypeError("argument 'weight': expected the name of an edge attribute or None, got a callable")
    n = len(graph)
    _check_vertex_count(n)
    nodes = list(graph)
    index = {node: i for i, node in enumerate(nodes)}
    multigraph = bool(getattr(graph, "is_multigraph", lambda: False)())
    adj = graph.adj

    ends = [0]
    heads: List[int] = []
    values: List[Any] = []
    for node in nodes:
        for neighbor, data in adj[node].items():
            attrs = data.values() if multigraph else (data,)
            for attr in attrs:
                heads.append(index[neighbor])
                values.append(1.0 if weight is None else attr.get(weight, 1.0))
        ends.append(len(heads))
    indptr = np.array(ends, dtype=np.int64)
    indices = np.array(heads, dtype=np.int32)

    def describe(position: int) -> str:
        tail = int(np.searchsorted(indptr, position, side="right")) - 1
        return f"edge {nodes[tail]!r} -> {nodes[int(indices[position])]!r}"

    try:
        weights = np.array(values)
        numeric = weights.ndim == 1 and weights.dtype.kind in "biuf"
    except (TypeError, ValueError):  # e.g. sequences of unequal lengths among the values
        numeric = False
    if not numeric:
        for position, value in enumerate(values):
            if not isinstance(value, (Real, np.bool_)):
                raise TypeError(f"{describe(position)} has {weight!r} = {value!r}, which is not a real number")
        weights = np.array(values, dtype=np.float64)
    weights = as_contiguous(weights, np.float64)
    return Converted((indptr, indices, weights), describe, index)


def convert(graph: Any, weight: Optional[Hashable]) -> Converted:
    """``graph`` as CSR arrays; TypeError or ValueError naming what does not fit."""
    sparse = _scipy_sparse_module()
    if sparse is not None and sparse.issparse(graph):
        return _from_scipy_sparse(graph)
    if is_networkx_graph(graph):
        return _from_networkx(graph, weight)
    if isinstance(graph, tuple):
        return _from_tuple(graph)
    raise TypeError(
        f"unsupported graph type '{type_name(graph)}'; expected a scipy.sparse array or matrix, "
        "a networkx graph or an (indptr, indices, weights) tuple"
    )


def check_weights(converted: Converted) -> None:
    """ValueError naming the first negative or NaN weight, by its edge."""
    weights = converted.weights
    if weights.size and not weights.min() >= 0.0:  # False for NaN as well
        position = int(np.flatnonzero(~(weights >= 0.0))[0])
        raise ValueError(
            f"negative or NaN edge weight {float(weights[position])!r} on {converted.describe_edge(position)}; "
            "weights must be >= 0"
        )
