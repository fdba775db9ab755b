"""Many-source shortest paths on a Dask cluster, or on Dask's local schedulers.

:func:`distances` returns the ``(k, n)`` rows of :func:`quorvandelix.shortest_paths`
as a lazy ``dask.array`` chunked by rows; :func:`nearest` and :func:`closeness` reduce
the rows block by block, so that no machine ever holds all ``k x n`` of them.

The graph is converted and checked once, on the client. With a Dask client (the one
passed as ``client=``, else the default one) it is scattered to every worker once,
and each task names it by its key; without one, the task graph holds it and Dask's
threaded scheduler runs the tasks. Each task runs the native multi-source function on
its block of sources, with all the cores of its worker. Rows are bit-identical to the
local call's, whatever the chunks, the workers, or the workers lost on the way; an
error raised by a task reaches the caller with the type and message of the local call.

This module needs the ``dask`` extra: ``pip install quorvandelix[dask]``.
"""

from __future__ import annotations

from typing import Any, Hashable, Literal, Optional, Tuple, Union, overload

try:
    import dask.array as da
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError("quorvandelix.distributed needs dask and distributed: pip install quorvandelix[dask]") from error
import numpy as np

from . import _blocks
from ._plan import DEFAULT_CHUNK_BYTES, Chunk, make_plan

__all__ = ["distances", "nearest", "closeness", "DEFAULT_CHUNK_BYTES"]


@overload
def distances(
    graph: Any,
    sources: Any,
    *,
    client: Any = ...,
    method: str = ...,
    seed: int = ...,
    chunk: Chunk = ...,
    return_predecessors: Literal[False] = ...,
    weight: Optional[Hashable] = ...,
) -> da.Array: ...


@overload
def distances(
    graph: Any,
    sources: Any,
    *,
    client: Any = ...,
    method: str = ...,
    seed: int = ...,
    chunk: Chunk = ...,
    return_predecessors: Literal[True],
    weight: Optional[Hashable] = ...,
) -> Tuple[da.Array, da.Array]: ...


def distances(
    graph: Any,
    sources: Any,
    *,
    client: Any = None,
    method: str = "dijkstra",
    seed: int = 0,
    chunk: Chunk = None,
    return_predecessors: bool = False,
    weight: Optional[Hashable] = "weight",
) -> Union[da.Array, Tuple[da.Array, da.Array]]:
    """The shortest-path rows of ``sources`` as a lazy ``dask.array``.

    ``graph``, ``sources``, ``method``, ``seed`` and ``weight`` are those of
    :func:`quorvandelix.shortest_paths`, and so are the values: row ``i`` of the
    float64 distances (and of the int32 predecessors, when ``return_predecessors``)
    is bit-identical to the local call's row for ``sources[i]``. A list of k sources
    gives arrays of shape ``(k, n)``; one source gives shape ``(n,)``.

    ``chunk`` is the number of sources per block, or a block size such as
    ``"256 MiB"``; by default a block of rows holds about 64 MiB. Each block is one
    task, which keeps the graph and its block in memory.

    The graph is converted on the client, then scattered once to every worker of
    ``client`` (default: Dask's default client, if one is running), where it stays as
    long as the returned arrays, or arrays made from them, exist. Compute with
    ``.compute()`` or ``.persist()`` on the default client, with ``client.compute``
    on another, or have the workers write the rows block by block with
    ``.to_zarr(path)``, to a path that leads each of them to the same storage.
    Without any client the threaded scheduler computes the blocks locally.

    Input faults raise what :func:`quorvandelix.shortest_paths` raises for them:
    those found before any row is computed (unknown method, graph, weight and source
    faults) on the client, at this call; those the rows find (a malformed CSR
    tuple) at compute time, from the task, with the same type and message.
    """
    row_bytes = 12 if return_predecessors else 8
    plan = make_plan(
        graph, sources, client=client, method=method, seed=seed, chunk=chunk, weight=weight, row_bytes=row_bytes
    )
    blocks = plan.block_layer("quorvandelix-rows", _blocks.rows, method, seed, return_predecessors)
    chunks = (plan.row_chunks, (plan.n,))
    if not return_predecessors:
        dist = plan.array(blocks, None, "quorvandelix-distances", chunks, np.float64)
        return dist[0] if plan.single else dist
    dist = plan.array(blocks, 0, "quorvandelix-distances", chunks, np.float64)
    pred = plan.array(blocks, 1, "quorvandelix-predecessors", chunks, np.int32)
    return (dist[0], pred[0]) if plan.single else (dist, pred)


def nearest(
    graph: Any,
    sources: Any,
    *,
    client: Any = None,
    method: str = "dijkstra",
    seed: int = 0,
    chunk: Chunk = None,
    weight: Optional[Hashable] = "weight",
    split_every: int = 8,
) -> Tuple[da.Array, da.Array]:
    """For every vertex, the distance to the nearest source and which source it is.

    Returns two lazy arrays of shape ``(n,)``: float64 distances (``inf`` where no
    source reaches the vertex) and int64 positions in ``sources`` (``-1`` there); of
    equally near sources, the first in ``sources`` wins. They equal
    ``D.min(axis=0)`` and ``D.argmin(axis=0)`` of the full distance rows ``D`` but
    are computed block by block, each task reducing its own rows at once, and the
    block results are merged ``split_every`` at a time: memory per worker is the
    graph, one block of rows and a few vectors of length n. Compute both at once
    with ``dask.compute(*nearest(...))``. Arguments as in :func:`distances`.
    """
    if not (isinstance(split_every, (int, np.integer)) and not isinstance(split_every, bool) and split_every >= 2):
        raise ValueError(f"split_every must be an integer >= 2, got {split_every!r}")
    split_every = int(split_every)
    plan = make_plan(graph, sources, client=client, method=method, seed=seed, chunk=chunk, weight=weight, row_bytes=8)
    blocks = plan.block_layer("quorvandelix-nearest-block", _blocks.nearest_in_block, method, seed, first=True)
    root = plan.tree(blocks, "quorvandelix-nearest", _blocks.merge_nearest, split_every)
    chunks = ((plan.n,),)
    return (
        plan.array(root, 0, "quorvandelix-nearest-distance", chunks, np.float64),
        plan.array(root, 1, "quorvandelix-nearest-source", chunks, np.int64),
    )


def closeness(
    graph: Any,
    sources: Any,
    *,
    client: Any = None,
    method: str = "dijkstra",
    seed: int = 0,
    chunk: Chunk = None,
    weight: Optional[Hashable] = "weight",
) -> Tuple[da.Array, da.Array]:
    """Per source, the number of vertices it reaches (itself included) and the sum
    of their distances.

    Returns two lazy arrays of shape ``(k,)`` (0-d for a single source): int64
    counts and float64 sums, each row summed alone with NumPy's ``sum``, so the
    figures never depend on the chunks. Closeness centrality is then
    ``(count - 1) / total`` (Wasserman and Faust scale it by
    ``(count - 1) / (n - 1)`` once more). Each task reduces its own rows at once: no
    block of rows leaves its worker. Arguments as in :func:`distances`.
    """
    plan = make_plan(graph, sources, client=client, method=method, seed=seed, chunk=chunk, weight=weight, row_bytes=8)
    blocks = plan.block_layer("quorvandelix-closeness-block", _blocks.closeness_in_block, method, seed)
    chunks = (plan.row_chunks,)
    counts = plan.array(blocks, 0, "quorvandelix-reached", chunks, np.int64)
    totals = plan.array(blocks, 1, "quorvandelix-distance-sum", chunks, np.float64)
    return (counts[0], totals[0]) if plan.single else (counts, totals)
