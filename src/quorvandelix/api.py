"""Shortest paths on the graphs users already hold: ``scipy.sparse`` matrices,
networkx graphs and CSR array tuples.

:func:`shortest_paths` converts its ``graph`` argument into the three CSR arrays
the native functions take (``indptr`` int64, ``indices`` int32, ``weights``
float64; see :mod:`quorvandelix.adapters`), reusing the input's own arrays wherever
their dtype and layout are already right, parses the sources
(:mod:`quorvandelix.sources`) and runs the method of the registry
(:mod:`quorvandelix.methods`) through :func:`quorvandelix.dispatch.run_method`.
:func:`as_csr_arrays` exposes the conversion alone, so that a graph used for many
calls is converted once.
"""

from __future__ import annotations

from typing import Any, Hashable, Literal, Optional, Sequence, Union, overload

import numpy as np
from numpy.typing import NDArray

from .adapters import check_weights, convert, is_networkx_graph
from .csr import MAX_VERTICES, CSRArrays, Result, check_csr, csr_both_ways
from .dispatch import run_method
from .keywords import keyed_by_node, stop_keywords
from .methods import Options, lookup
from .sources import as_id_array, parse_sources, parse_targets

__all__ = ["shortest_paths", "as_csr_arrays", "MAX_VERTICES"]

Sources = Union[Hashable, Sequence[Hashable], np.ndarray]  # ids, or labels of a networkx graph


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
    return convert(graph, weight).arrays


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
        variant ``NAME`` of BMSSP (see :func:`quorvandelix.bmssp_variant`): a name of
        the registry :data:`quorvandelix.methods.METHODS`. Several sources run the
        method's multi-source function (one variant call each, for a variant).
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
    chosen = lookup(method)
    stop = stop_keywords(
        chosen.options,
        method,
        limit=limit,
        cutoff=cutoff,
        targets=targets,
        target=target,
        min_only=min_only,
        progress=progress,
        as_dict=as_dict,
        networkx=is_networkx_graph(graph),
    )
    converted = convert(graph, weight)
    both_ways = not directed and not (converted.node_index is not None and not graph.is_directed())
    if not unweighted:
        check_weights(converted)
    elif not both_ways:
        check_csr(*converted.arrays)  # the native functions will not see the given weights
    if both_ways:
        converted.indptr, converted.indices, converted.weights = csr_both_ways(*converted.arrays)
    if unweighted:
        converted.weights = np.ones(len(converted.indices), dtype=np.float64)
    ids = parse_sources(converted, sources)
    if not ids[0] and as_id_array(ids).size == 0 and not (unweighted or both_ways):
        check_csr(*converted.arrays)  # no row will run, and with it the native structure check
    stop_at = None if stop.targets is None else parse_targets(converted, stop.targets, stop.one_target)
    result = run_method(
        converted.arrays,
        ids,
        chosen,
        Options(seed),
        limit=stop.limit,
        targets=stop_at,
        min_only=min_only,
        bar={"desc": "shortest paths"} if progress else None,
    )
    if as_dict:
        single, values = ids
        return keyed_by_node(list(converted.node_index or ()), values, single, result, return_predecessors)
    return result if return_predecessors else result[0]
