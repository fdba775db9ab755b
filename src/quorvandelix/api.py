"""Shortest paths on the graphs users already hold: ``scipy.sparse`` matrices,
networkx graphs and CSR array tuples.

:func:`shortest_paths` converts its ``graph`` argument into the three CSR arrays
the native functions take (``indptr`` int64, ``indices`` int32, ``weights``
float64), reusing the input's own arrays wherever their dtype and layout are
already right, and dispatches to Dijkstra, BMSSP or a research variant of BMSSP.
:func:`as_csr_arrays` exposes the conversion alone, so that a graph used for many
calls is converted once.

Neither scipy nor networkx is imported here: a ``scipy.sparse`` object is
recognised only if ``scipy.sparse`` is already loaded (it must be, for such an
object to exist), and a networkx graph by its ``adj`` and ``is_directed``
attributes.
"""

from __future__ import annotations

import operator
import sys
from numbers import Real
from typing import Any, Callable, Dict, Hashable, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
from numpy.typing import NDArray

from . import _quorvandelix
from .csr import csr_both_ways, csr_from_arcs
from .keywords import StopKeywords, keyed_by_node, stop_keywords
from .multisource import bmssp_multisource, dijkstra_multisource
from .progress import rows_in_chunks
from .search import dijkstra_nearest, dijkstra_search

__all__ = ["shortest_paths", "as_csr_arrays", "MAX_VERTICES"]

#: The largest vertex count the native functions accept (vertex ids are int32).
MAX_VERTICES = int(np.iinfo(np.int32).max)

CSRArrays = Tuple[NDArray[np.int64], NDArray[np.int32], NDArray[np.float64]]
Result = Tuple[NDArray[np.float64], NDArray[np.int32]]
Sources = Union[int, Sequence[int], np.ndarray, Hashable]

_METHODS = "'dijkstra', 'bmssp' or 'variant:NAME'"


# --------------------------------------------------------------------------- graphs


class _Converted:
    """CSR arrays plus what the dispatcher needs to know about the original graph."""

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


def _type_name(obj: Any) -> str:
    return type(obj).__qualname__


def _describe_array(array: np.ndarray) -> str:
    return f"{array.ndim}-D {array.dtype} array"


def _check_vertex_count(n: int) -> None:
    if n > MAX_VERTICES:
        raise ValueError(
            f"graph with {n} vertices is too large; at most {MAX_VERTICES} vertices are supported"
        )


def _as_index_array(values: Any, name: str, dtype: type) -> np.ndarray:
    array = np.asarray(values)
    if array.ndim != 1 or array.dtype.kind not in "iu":
        raise TypeError(f"argument '{name}': expected a 1-D array of integers, got a {_describe_array(array)}")
    if array.dtype != dtype and array.size and not np.can_cast(array.dtype, dtype, "safe"):
        info = np.iinfo(dtype)
        if array.min() < info.min or array.max() > info.max:
            raise ValueError(
                f"argument '{name}': values must fit in {np.dtype(dtype).name} "
                f"(got values in [{array.min()}, {array.max()}])"
            )
    return np.require(array, dtype=dtype, requirements="CA")


def _as_weight_array(values: Any, name: str = "weights") -> np.ndarray:
    array = np.asarray(values)
    if array.ndim != 1 or array.dtype.kind not in "biuf":
        raise TypeError(
            f"argument '{name}': expected a 1-D array of real numbers, got a {_describe_array(array)}"
        )
    return np.require(array, dtype=np.float64, requirements="CA")


def _edge_by_position(indptr: np.ndarray, indices: np.ndarray) -> Callable[[int], str]:
    def describe(position: int) -> str:
        tail = int(np.searchsorted(indptr, position, side="right")) - 1
        return f"edge {tail} -> {int(indices[position])}"

    return describe


def _from_tuple(graph: Tuple[Any, ...]) -> _Converted:
    if len(graph) != 3:
        raise TypeError(f"a graph tuple must be (indptr, indices, weights), got a tuple of length {len(graph)}")
    indptr_in, indices_in, weights_in = graph
    indptr_arr = np.asarray(indptr_in)
    if indptr_arr.ndim == 1:  # checked in full below; this only keeps the size check first
        _check_vertex_count(len(indptr_arr) - 1)
    indptr = _as_index_array(indptr_arr, "indptr", np.int64)
    indices = _as_index_array(indices_in, "indices", np.int32)
    weights = _as_weight_array(weights_in)
    return _Converted((indptr, indices, weights), lambda position: f"weights[{position}]")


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


def _from_scipy_sparse(matrix: Any) -> _Converted:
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
    return _Converted(arrays, _edge_by_position(arrays[0], arrays[1]))


def _is_networkx_graph(graph: Any) -> bool:
    return hasattr(graph, "adj") and callable(getattr(graph, "is_directed", None))


def _from_networkx(graph: Any, weight: Optional[Hashable]) -> _Converted:
    if callable(weight):
        raise TypeError(
            "argument 'weight': expected the name of an edge attribute or None, got a callable"
        )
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
    weights = np.require(weights, dtype=np.float64, requirements="CA")
    return _Converted((indptr, indices, weights), describe, index)


def _convert(graph: Any, weight: Optional[Hashable]) -> _Converted:
    sparse = _scipy_sparse_module()
    if sparse is not None and sparse.issparse(graph):
        return _from_scipy_sparse(graph)
    if _is_networkx_graph(graph):
        return _from_networkx(graph, weight)
    if isinstance(graph, tuple):
        return _from_tuple(graph)
    raise TypeError(
        f"unsupported graph type '{_type_name(graph)}'; expected a scipy.sparse array or matrix, "
        "a networkx graph or an (indptr, indices, weights) tuple"
    )


def as_csr_arrays(graph: Any, *, weight: Optional[Hashable] = "weight") -> CSRArrays:
    """The ``(indptr, indices, weights)`` arrays, of dtypes int64, int32 and float64,
    that :func:`shortest_paths` computes on for ``graph``.

    Arrays of the input that already have the right dtype and are contiguous are
    returned as they are, not copied; convert a graph once with this function when
    running many searches on it. See :func:`shortest_paths` for the accepted graphs.

    >>> import numpy as np
    >>> import scipy.sparse
    >>> A = scipy.sparse.coo_array(([4.0, 1.0, 2.0], ([1, 0, 0], [0, 1, 1])), shape=(2, 2))
    >>> indptr, indices, weights = as_csr_arrays(A)  # repeated entries stay parallel edges
    >>> indptr, indices, weights
    (array([0, 2, 3]), array([1, 1, 0], dtype=int32), array([1., 2., 4.]))
    >>> as_csr_arrays((indptr, indices, weights))[2] is weights
    True
    """
    return _arrays(_convert(graph, weight))


def _arrays(converted: _Converted) -> CSRArrays:
    return converted.indptr, converted.indices, converted.weights


def _check_weights(converted: _Converted) -> None:
    weights = converted.weights
    if weights.size and not weights.min() >= 0.0:  # False for NaN as well
        position = int(np.flatnonzero(~(weights >= 0.0))[0])
        raise ValueError(
            f"negative or NaN edge weight {float(weights[position])!r} on {converted.describe_edge(position)}; "
            "weights must be >= 0"
        )


# -------------------------------------------------------------------------- sources


def _node_id(converted: _Converted, label: Any, what: str) -> int:
    index = converted.node_index
    assert index is not None
    try:
        return index[label]
    except (KeyError, TypeError):
        raise IndexError(f"{what} {label!r} is not a node of the graph") from None


def _parse_sources(converted: _Converted, sources: Any, what: str = "source") -> Tuple[bool, Any]:
    """``(single, ids)``: an int vertex id, or an int64 array of them. ``what``
    ("source" or "target") names them in messages."""
    if converted.node_index is not None:
        if isinstance(sources, np.ndarray) and sources.ndim == 0:
            sources = sources.item()
        try:
            if sources in converted.node_index:  # a node label, even when it is a tuple
                return True, converted.node_index[sources]
        except TypeError:  # unhashable: a list or an array of labels
            pass
        if isinstance(sources, (str, bytes)) or not hasattr(sources, "__iter__"):
            raise IndexError(f"{what} {sources!r} is not a node of the graph")
        return False, np.array([_node_id(converted, label, what) for label in sources], dtype=np.int64)

    if not isinstance(sources, np.ndarray) or sources.ndim == 0:
        try:
            return True, operator.index(sources)
        except TypeError:
            pass
    array = np.asarray(sources)
    if array.ndim == 1 and array.size == 0:
        return False, np.zeros(0, dtype=np.int64)
    if array.ndim != 1 or array.dtype.kind not in "iu":
        got = f"a {_describe_array(array)}" if isinstance(sources, np.ndarray) else f"'{_type_name(sources)}'"
        raise TypeError(f"argument '{what}s': expected an int or a 1-D sequence of ints, got {got}")
    n = len(converted.indptr) - 1
    if array.dtype.kind == "u" and array.max() > np.iinfo(np.int64).max:
        raise IndexError(f"{what} {int(array.max())} is out of range for graph with {n} vertices")
    return False, np.require(array, dtype=np.int64, requirements="CA")


def _as_id_array(single: bool, ids: Any) -> NDArray[np.int64]:
    return np.array([ids], dtype=np.int64) if single else ids


# --------------------------------------------------------------------------- methods


def _parse_method(method: Any) -> Tuple[str, str]:
    """``(kind, variant name)``, the name empty unless the kind is ``"variant"``."""
    if isinstance(method, str):
        if method in ("dijkstra", "bmssp"):
            return method, ""
        if method.startswith("variant:") and len(method) > len("variant:"):
            return "variant", method[len("variant:"):]
    raise ValueError(f"unknown method {method!r}; expected {_METHODS}")


def _check_source_range(sources: NDArray[np.int64], n: int) -> None:
    outside = (sources < 0) | (sources >= n)
    if outside.any():  # before any computation, as the multi-source functions do
        bad = int(sources[np.flatnonzero(outside)[0]])
        raise IndexError(f"source {bad} is out of range for graph with {n} vertices")


def _variant_rows(arrays: CSRArrays, sources: NDArray[np.int64], name: str, seed: int) -> Result:
    n = len(arrays[0]) - 1
    _check_source_range(sources, n)
    variant = _quorvandelix.bmssp_variant
    rows = [variant(*arrays, int(source), name, seed=seed) for source in sources.tolist()]
    distances = np.empty((len(rows), n), dtype=np.float64)
    predecessors = np.empty((len(rows), n), dtype=np.int32)
    for i, (dist, pred) in enumerate(rows):
        distances[i] = dist
        predecessors[i] = pred
    return distances, predecessors


@overload
def shortest_paths(
    graph: Any,
    sources: Sources,
    *,
    method: str = ...,
    seed: int = ...,
    return_predecessors: Literal[True] = ...,
    weight: Optional[Hashable] = ...,
    directed: bool = ...,
    unweighted: bool = ...,
    limit: Optional[float] = ...,
    cutoff: Optional[float] = ...,
    targets: Any = ...,
    target: Any = ...,
    min_only: Literal[False] = ...,
    as_dict: Literal[False] = ...,
    progress: bool = ...,
) -> Result: ...


@overload
def shortest_paths(
    graph: Any,
    sources: Sources,
    *,
    method: str = ...,
    seed: int = ...,
    return_predecessors: Literal[False],
    weight: Optional[Hashable] = ...,
    directed: bool = ...,
    unweighted: bool = ...,
    limit: Optional[float] = ...,
    cutoff: Optional[float] = ...,
    targets: Any = ...,
    target: Any = ...,
    min_only: Literal[False] = ...,
    as_dict: Literal[False] = ...,
    progress: bool = ...,
) -> NDArray[np.float64]: ...


@overload
def shortest_paths(
    graph: Any,
    sources: Sources,
    *,
    method: str = ...,
    seed: int = ...,
    return_predecessors: bool,
    weight: Optional[Hashable] = ...,
    directed: bool = ...,
    unweighted: bool = ...,
    limit: Optional[float] = ...,
    cutoff: Optional[float] = ...,
    targets: Any = ...,
    target: Any = ...,
    min_only: Literal[False] = ...,
    as_dict: Literal[False] = ...,
    progress: bool = ...,
) -> Union[NDArray[np.float64], Result]: ...


@overload
def shortest_paths(
    graph: Any,
    sources: Sources,
    *,
    method: str = ...,
    seed: int = ...,
    return_predecessors: bool = ...,
    weight: Optional[Hashable] = ...,
    directed: bool = ...,
    unweighted: bool = ...,
    limit: Optional[float] = ...,
    cutoff: Optional[float] = ...,
    targets: Any = ...,
    target: Any = ...,
    min_only: bool = ...,
    as_dict: bool = ...,
    progress: bool = ...,
) -> Any: ...


def shortest_paths(
    graph: Any,
    sources: Sources,
    *,
    method: str = "dijkstra",
    seed: int = 0,
    return_predecessors: bool = True,
    weight: Optional[Hashable] = "weight",
    directed: bool = True,
    unweighted: bool = False,
    limit: Optional[float] = None,
    cutoff: Optional[float] = None,
    targets: Any = None,
    target: Any = None,
    min_only: bool = False,
    as_dict: bool = False,
    progress: bool = False,
) -> Any:
    """Shortest-path distances and predecessors from one or several sources.

    Parameters
    ----------
    graph
        One of

        * a ``scipy.sparse`` array or matrix, square, of any format: every stored
          entry ``A[i, j]`` is an edge ``i -> j`` weighing ``A[i, j]``, explicit zeros
          included (zero-weight edges), and repeated entries of a COO matrix are kept
          as parallel edges, not summed;
        * a networkx ``Graph``, ``DiGraph``, ``MultiGraph`` or ``MultiDiGraph``: an
          undirected edge counts both ways, every edge of a multigraph counts, and the
          edge attribute ``weight`` gives the weight (1.0 where absent, everywhere
          when ``weight`` is None). Vertex ``i`` of the results is node ``list(G)[i]``,
          and ``sources`` are node labels;
        * a tuple ``(indptr, indices, weights)`` of 1-D arrays of any integer dtypes
          (the first two) and any real dtype (the last), as in
          :func:`quorvandelix.dijkstra`.

        Arrays that already have the dtypes int64, int32 and float64 and are
        contiguous are used without copying.
    sources
        One vertex (an int, or a node label for a networkx graph), giving results of
        shape ``(n,)``; or a sequence or 1-D array of them, giving results of shape
        ``(k, n)`` whose row ``i`` belongs to ``sources[i]``. For a networkx graph, a
        value that is a node of the graph counts as one source even when it is a
        tuple.
    method
        ``"dijkstra"`` (default), ``"bmssp"``, or ``"variant:NAME"`` for the research
        variant ``NAME`` of BMSSP (see :func:`quorvandelix.bmssp_variant`);
        several sources run the multi-source functions, or one variant call each.
    seed
        Pivot seed of BMSSP and its variants; Dijkstra does not use it.
    return_predecessors
        When False, return only the distances.
    weight
        The networkx edge attribute holding the weight; ignored for other graphs.
    directed
        When False, every arc ``u -> v`` also runs ``v -> u`` with the same weight
        (scipy's ``directed=False``). The search runs on one symmetrised copy of the
        CSR arrays; an arc given both ways keeps both weights as parallel arcs, so
        the smaller one counts, as in scipy. A networkx ``Graph`` is undirected
        already and is not copied.
    unweighted
        When True, every edge weighs 1 (scipy's ``unweighted``): distances count
        edges, and the results are those of the same method on unit weights.
    limit, cutoff
        Vertices farther than this from the source are ``inf`` / ``-1``, and the
        search stops there (scipy's ``limit``, networkx's ``cutoff``; give one).
    targets, target
        Vertices (or node labels) to stop at: the search ends once all of them are
        settled. Every settled vertex has exactly the distance and predecessor of
        the full search; the others are ``inf`` / ``-1``, which may include some at
        the same distance as the last target settled. ``target`` is one of them.
    min_only
        One search from all ``sources`` at once (scipy's ``min_only``): results of
        shape ``(n,)`` with, for each vertex, the distance from the nearest source,
        the predecessor on that path, and (third, with ``return_predecessors``) the
        nearest source's vertex id, ``-1`` where none reaches. A vertex equally near
        several sources takes its predecessor's source: the tie follows
        Dijkstra's settling order, so the predecessors form one shortest-path tree
        per source.
    as_dict
        For a networkx graph: dictionaries keyed by node, holding the reached
        nodes, as networkx returns them: ``{node: distance}`` and ``{node:
        predecessor node}`` (None for a source), one of each per source as
        ``{source: {...}}`` with several sources, and ``{node: nearest source}``
        third with ``min_only``.
    progress
        With several sources, show a tqdm progress bar (tqdm must be installed).
        The sources run in chunks, so the results do not change; Ctrl-C stops the
        run between chunks with KeyboardInterrupt.

    ``limit``, ``targets`` and ``min_only`` need ``method="dijkstra"``; contradicting
    keywords raise ValueError naming both.

    Returns
    -------
    (distances, predecessors)
        float64 distances (``inf`` where unreachable) and int32 predecessor vertex
        ids (``-1`` for the source and unreachable vertices), exactly as the native
        functions return them for the converted arrays; only ``distances`` when
        ``return_predecessors`` is False.

    Raises
    ------
    TypeError
        for an unsupported graph, sources or weight type;
    ValueError
        for a non-square matrix, more than 2**31 - 1 vertices, a negative or NaN
        weight, an unknown method, a malformed CSR tuple, or keywords that do not
        go together;
    IndexError
        for a source out of range, or not a node of the networkx graph.

    Examples
    --------
    >>> import numpy as np
    >>> import scipy.sparse
    >>> A = scipy.sparse.csr_array(np.array([[0, 1, 4], [0, 0, 2], [0, 0, 0]]))
    >>> dist, pred = shortest_paths(A, 0)
    >>> dist, pred
    (array([0., 1., 3.]), array([-1,  0,  1], dtype=int32))
    >>> shortest_paths(A, [0, 1], method="bmssp", seed=3, return_predecessors=False)
    array([[ 0.,  1.,  3.],
           [inf,  0.,  2.]])

    A networkx graph takes node labels; rows and columns follow ``list(G)``:

    >>> import networkx as nx
    >>> G = nx.Graph([("a", "b", {"weight": 2.5}), ("b", "c", {"weight": 1.0})])
    >>> dist, pred = shortest_paths(G, "c")
    >>> dict(zip(G, dist.tolist()))
    {'a': 3.5, 'b': 1.0, 'c': 0.0}
    >>> [list(G)[p] if p >= 0 else None for p in pred]
    ['b', 'c', None]
    >>> shortest_paths(G, "c", as_dict=True)
    ({'a': 3.5, 'b': 1.0, 'c': 0.0}, {'a': 'b', 'b': 'c', 'c': None})

    Stopping early, and the nearest of several sources:

    >>> shortest_paths(A, 0, limit=1.0)
    (array([ 0.,  1., inf]), array([-1,  0, -1], dtype=int32))
    >>> shortest_paths(A, [0, 2], min_only=True, directed=False)
    (array([0., 1., 0.]), array([-1,  0, -1], dtype=int32), array([0, 0, 2], dtype=int32))
    """
    kind, variant = _parse_method(method)
    stop = stop_keywords(
        kind, method, limit=limit, cutoff=cutoff, targets=targets, target=target, min_only=min_only,
        progress=progress, as_dict=as_dict, networkx=_is_networkx_graph(graph),
    )
    converted = _convert(graph, weight)
    if unweighted:
        converted.weights = np.ones(len(converted.indices), dtype=np.float64)
    else:
        _check_weights(converted)
    if not directed and not (converted.node_index is not None and not graph.is_directed()):
        converted.indptr, converted.indices, converted.weights = csr_both_ways(*_arrays(converted))
    single, ids = _parse_sources(converted, sources)
    arrays = _arrays(converted)
    stop_at = None if stop.targets is None else _as_id_array(*_parse_sources(converted, stop.targets, "target"))

    if min_only:
        result: Tuple[np.ndarray, ...] = dijkstra_nearest(*arrays, _as_id_array(single, ids), stop.limit, stop_at)
    elif single:
        result = _single(arrays, ids, kind, variant, seed, stop, stop_at)
    else:
        result = _rows(arrays, ids, kind, variant, seed, stop, stop_at, progress)
    if as_dict:
        return keyed_by_node(list(converted.node_index or ()), ids, single, result, return_predecessors)
    return result if return_predecessors else result[0]


def _single(
    arrays: CSRArrays, source: int, kind: str, variant: str, seed: int, stop: StopKeywords, stop_at: Any
) -> Result:
    if stop.any():
        dist, pred = dijkstra_search(*arrays, np.array([source], dtype=np.int64), stop.limit, stop_at)
        return dist[0], pred[0]
    if kind == "dijkstra":
        return _quorvandelix.dijkstra(*arrays, source)
    if kind == "bmssp":
        return _quorvandelix.bmssp(*arrays, source, seed)
    return _quorvandelix.bmssp_variant(*arrays, source, variant, seed=seed)


def _rows(
    arrays: CSRArrays,
    sources: NDArray[np.int64],
    kind: str,
    variant: str,
    seed: int,
    stop: StopKeywords,
    stop_at: Any,
    progress: bool,
) -> Result:
    def run(chunk: NDArray[np.int64]) -> Result:
        if stop.any():
            return dijkstra_search(*arrays, chunk, stop.limit, stop_at)
        if kind == "dijkstra":
            return dijkstra_multisource(*arrays, chunk)
        if kind == "bmssp":
            return bmssp_multisource(*arrays, chunk, seed)
        return _variant_rows(arrays, chunk, variant, seed)

    if not progress or len(sources) == 0:
        return run(sources)
    n = len(arrays[0]) - 1
    _check_source_range(sources, n)
    return rows_in_chunks(run, sources, n, desc="shortest paths")
