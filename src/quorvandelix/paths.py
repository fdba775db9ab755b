"""Vertex paths from predecessor arrays.

A predecessor array, as the shortest-path functions return it, holds for every
vertex the one before it on its shortest path, and ``-1`` for the source and for
unreachable vertices. Following it backwards from a target and reversing gives the
path ``source, ..., target``.

Both the source and an unreachable vertex have predecessor ``-1``. Without a
``source`` argument, such a target counts as the source when it is the
predecessor of some vertex; a source that reaches no other vertex is then
indistinguishable from an unreachable vertex and gives an empty path. Pass
``source=`` to remove the ambiguity.
"""

from __future__ import annotations

import operator
from typing import Any, Dict, Hashable, List, Optional, SupportsIndex, overload

import numpy as np
from numpy.typing import NDArray

from .sources import node_id, out_of_range

__all__ = ["reconstruct_path", "reconstruct_paths"]


def _as_predecessors(predecessors: Any) -> np.ndarray:
    pred = np.asarray(predecessors)
    if pred.ndim != 1 or pred.dtype.kind not in "iu":
        kind = f"{pred.ndim}-D {pred.dtype} array"
        hint = "; pass one row predecessors[i] of a multi-source result" if pred.ndim == 2 else ""
        raise TypeError(f"argument 'predecessors': expected a 1-D array of integers, got a {kind}{hint}")
    return pred


def _vertex(value: Any, n: int, name: str) -> int:
    try:
        vertex = operator.index(value)
    except TypeError:
        kind = type(value).__qualname__
        raise TypeError(f"argument '{name}': '{kind}' object cannot be interpreted as an integer") from None
    if not 0 <= vertex < n:
        raise out_of_range(name, vertex, n)
    return vertex


def _array_of_dict(predecessors: Dict[Any, Any], index: Dict[Hashable, int]) -> np.ndarray:
    """The predecessor array of a ``{node: predecessor or None}`` dictionary."""
    pred = np.full(len(index), -1, dtype=np.int64)
    for node, before in predecessors.items():
        if isinstance(before, dict):
            raise TypeError("argument 'predecessors': a dictionary per source; pass one source's, pred[s]")
        if before is not None:
            pred[node_id(index, node, "predecessors key")] = node_id(index, before, "predecessor")
    return pred


def _bad_entry(vertex: int, value: int, n: int) -> ValueError:
    return ValueError(f"predecessors[{vertex}] = {value} is out of range; entries must be in [-1, {n})")


def _cycle(vertex: int) -> ValueError:
    return ValueError(f"predecessors contain a cycle reachable from vertex {vertex}")


@overload
def reconstruct_path(
    predecessors: Any, target: SupportsIndex, *, source: Optional[SupportsIndex] = ..., graph: None = ...
) -> NDArray[Any]: ...


@overload
def reconstruct_path(predecessors: Any, target: Hashable, *, source: Any = ..., graph: Any) -> List[Any]: ...


def reconstruct_path(predecessors: Any, target: Any, *, source: Any = None, graph: Any = None) -> Any:
    """The vertices of the shortest path to ``target``, from the source to ``target``.

    ``predecessors`` is a 1-D predecessor array (one row of a multi-source result).
    Returns an array of the predecessors' dtype: ``[target]`` when ``target`` is
    the source, empty when it is unreachable. With ``source`` given, the path must
    start there. Costs time proportional to the path's length (plus one pass over
    ``predecessors`` when ``target`` has no predecessor and ``source`` is not given).

    With ``graph``, the networkx graph that the predecessors were computed on,
    ``target`` and ``source`` are node labels and the path is a list of them;
    ``predecessors`` may then also be the ``{node: predecessor}`` dictionary of
    ``shortest_paths(..., as_dict=True)`` (one source's), whose None marks the source.

    >>> import numpy as np
    >>> from quorvandelix import dijkstra
    >>> indptr = np.array([0, 2, 3, 3, 3], dtype=np.int64)  # 0 -> 1, 0 -> 2, 1 -> 2; 3 alone
    >>> indices = np.array([1, 2, 2], dtype=np.int32)
    >>> dist, pred = dijkstra(indptr, indices, np.array([1.0, 5.0, 1.0]), 0)
    >>> reconstruct_path(pred, 2)
    array([0, 1, 2], dtype=int32)
    >>> reconstruct_path(pred, 0), reconstruct_path(pred, 3)
    (array([0], dtype=int32), array([], dtype=int32))
    >>> import networkx as nx
    >>> from quorvandelix import shortest_paths
    >>> G = nx.DiGraph([("a", "b"), ("b", "c")])
    >>> reconstruct_path(shortest_paths(G, "a")[1], "c", graph=G)
    ['a', 'b', 'c']
    >>> reconstruct_path(shortest_paths(G, "a", as_dict=True)[1], "c", graph=G)
    ['a', 'b', 'c']
    """
    if graph is not None:
        nodes = list(graph)
        index = {node: i for i, node in enumerate(nodes)}
        end = node_id(index, target, "target")
        start = None if source is None else node_id(index, source, "source")
        if isinstance(predecessors, dict):
            if start is None and target in predecessors and predecessors[target] is None:
                start = end  # the dictionary tells the source from an unreachable node
            predecessors = _array_of_dict(predecessors, index)
        return [nodes[v] for v in reconstruct_path(predecessors, end, source=start).tolist()]
    pred = _as_predecessors(predecessors)
    n = len(pred)
    end = _vertex(target, n, "target")
    start = None if source is None else _vertex(source, n, "source")
    if pred[end] == -1:
        is_source = end == start if start is not None else bool(np.any(pred == end))
        return np.array([end] if is_source else [], dtype=pred.dtype)

    path: List[int] = [end]
    vertex = end
    while True:
        value = int(pred[vertex])
        if value == -1:
            break
        if not 0 <= value < n:
            raise _bad_entry(vertex, value, n)
        if len(path) == n:
            raise _cycle(end)
        path.append(value)
        vertex = value
    if start is not None and vertex != start:
        raise ValueError(f"the predecessors lead to target {end} from vertex {vertex}, not from source {start}")
    return np.array(path[::-1], dtype=pred.dtype)


def reconstruct_paths(predecessors: Any, targets: Any, *, source: Optional[SupportsIndex] = None) -> List[NDArray[Any]]:
    """The paths to many targets at once, as
    ``[reconstruct_path(predecessors, t, source=source) for t in targets]``, except that
    every entry of ``predecessors`` is checked, not only those on the paths.

    The walks run together, one NumPy step per hop of the longest path, and the
    returned arrays are consecutive views of one array. Without ``source``, a
    target with predecessor ``-1`` counts as the source when it is the predecessor
    of some vertex, as in :func:`reconstruct_path`.

    >>> import numpy as np
    >>> pred = np.array([-1, 0, 1, -1, 2], dtype=np.int32)  # a chain 0 -> 1 -> 2 -> 4; 3 alone
    >>> reconstruct_paths(pred, [4, 3, 0, 1])
    [array([0, 1, 2, 4], dtype=int32), array([], dtype=int32), array([0], dtype=int32), array([0, 1], dtype=int32)]
    """
    pred = _as_predecessors(predecessors)
    n = len(pred)
    if pred.size and (pred.min() < -1 or pred.max() >= n):
        vertex = int(np.flatnonzero((pred < -1) | (pred >= n))[0])
        raise _bad_entry(vertex, int(pred[vertex]), n)
    ends = np.asarray(targets)
    if ends.ndim != 1 or (ends.dtype.kind not in "iu" and ends.size):
        raise TypeError(f"argument 'targets': expected a 1-D sequence of ints, got a {ends.ndim}-D {ends.dtype} array")
    if ends.size and (ends.min() < 0 or ends.max() >= n):
        bad = ends[np.flatnonzero((ends < 0) | (ends >= n))[0]].item()
        raise out_of_range("target", bad, n)
    ends = ends.astype(np.int64)
    start = None if source is None else _vertex(source, n, "source")

    # Pass 1: every target's hop count and the root its walk ends at, all walks together.
    hops = np.zeros(len(ends), dtype=np.int64)
    roots = ends.copy()
    active = np.flatnonzero(pred[ends] >= 0)
    current = ends[active]
    for _ in range(n):
        if not active.size:
            break
        hops[active] += 1
        current = pred[current].astype(np.int64)
        roots[active] = current
        still = pred[current] >= 0
        active, current = active[still], current[still]
    if active.size:
        raise _cycle(int(ends[active[0]]))

    if start is None:
        has_successor = np.zeros(n, dtype=bool)
        has_successor[pred[pred >= 0]] = True
        reached = (hops > 0) | has_successor[ends]
    else:
        wrong = np.flatnonzero((hops > 0) & (roots != start))
        if wrong.size:
            i = int(wrong[0])
            raise ValueError(
                f"the predecessors lead to target {int(ends[i])} from vertex {int(roots[i])}, not from source {start}"
            )
        reached = (hops > 0) | (ends == start)

    # Pass 2 writes each path backwards from its last slot.
    lengths = np.where(reached, hops + 1, 0)
    offsets = np.zeros(len(ends) + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    flat = np.empty(int(offsets[-1]), dtype=pred.dtype)
    alive = np.flatnonzero(reached)
    position = offsets[1:][alive] - 1
    current = ends[alive]
    while alive.size:
        flat[position] = current
        more = current != roots[alive]
        alive, position, current = alive[more], position[more] - 1, pred[current[more]].astype(np.int64)
    return np.split(flat, offsets[1:-1]) if len(ends) else []
