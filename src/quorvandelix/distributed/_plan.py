"""The client's half of a many-source run.

:func:`make_plan` converts and checks the graph once, checks the sources as the local
call would, places the graph where the tasks find it (scattered to every worker of a
Dask client, or kept in the task graph for Dask's local schedulers), and cuts the
sources into row blocks. :class:`Plan` then turns a per-block function into task
layers that name the graph by its key, so the graph never travels with a task.
"""

from __future__ import annotations

import operator
import sys
import uuid
from typing import Any, Callable, Dict, Hashable, List, Optional, Tuple, Union, cast

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.delayed import delayed
from dask.highlevelgraph import HighLevelGraph
from dask.utils import parse_bytes

from ..adapters import check_weights, convert
from ..api import shortest_paths
from ..csr import CSRArrays
from ..methods import lookup
from ..sources import first_outside, parse_sources
from ._blocks import HeldGraph

#: The size one block of result rows is cut to when ``chunk`` is not given.
DEFAULT_CHUNK_BYTES = 64 * 2**20

Chunk = Union[int, str, None]


def _default_client() -> Any:
    # A Dask client cannot exist unless `distributed` has been imported.
    module = sys.modules.get("distributed")
    if module is None:
        return None
    try:
        return module.default_client()
    except ValueError:  # no client has been started
        return None


def _rows_per_block(chunk: Chunk, n: int, row_bytes: int) -> int:
    size: Optional[int] = DEFAULT_CHUNK_BYTES if chunk is None else None
    if isinstance(chunk, str):
        try:
            size = parse_bytes(chunk)
        except ValueError:
            size = None
    if size is not None and size > 0:
        return max(1, size // max(1, n * row_bytes))
    if isinstance(chunk, (int, np.integer)) and not isinstance(chunk, bool) and chunk > 0:
        return int(chunk)
    raise ValueError(f"chunk must be a positive number of sources or a size such as '64 MiB', got {chunk!r}")


def _check_like_local(arrays: Tuple[np.ndarray, ...], ids: np.ndarray, method: str, seed: int) -> None:
    """Raises what the local call raises before computing any row: the graph's shape
    checks, and the first source outside the graph, run locally on that source alone."""
    shortest_paths(arrays, first_outside(ids, len(arrays[0]) - 1), method=method, seed=seed)


class Plan:
    """The converted graph as a Dask collection, and the source ids cut into blocks."""

    def __init__(self, graph: Any, n: int, sources: np.ndarray, rows_per_block: int, single: bool) -> None:
        self.graph = graph  # a dask.delayed object whose key holds the HeldGraph
        self.n = n
        self.single = single  # the caller gave one source, not a list
        starts = range(0, max(len(sources), 1), rows_per_block)
        self.blocks: List[Tuple[int, np.ndarray]] = [(s, sources[s : s + rows_per_block]) for s in starts]
        self.row_chunks = tuple(len(block) for _, block in self.blocks)
        self.token = tokenize(graph.key, sources, rows_per_block)

    def block_layer(
        self, prefix: str, function: Callable[..., Any], *args: Any, first: bool = False
    ) -> Tuple[str, HighLevelGraph]:
        """One task per block, ``function(graph, block, [first row,] *args)``, under keys ``(name, i)``."""
        name = f"{prefix}-{tokenize(self.token, args)}"
        dsk: Dict[Any, Any] = {}
        for i, (start, block) in enumerate(self.blocks):
            head = (start,) if first else ()
            dsk[(name, i)] = (function, self.graph.key, block, *head, *args)
        return name, HighLevelGraph.from_collections(name, dsk, dependencies=[self.graph])

    def tree(
        self, source: Tuple[str, HighLevelGraph], prefix: str, merge: Callable[[List[Any]], Any], split_every: int = 8
    ) -> Tuple[str, HighLevelGraph]:
        """Folds the outputs of the block tasks with ``merge`` (a list of at most
        ``split_every`` outputs, in block order) level by level into one task ``(name, 0)``."""
        source_name, graph = source
        name = f"{prefix}-{tokenize(source_name)}"
        keys: List[Any] = [(source_name, i) for i in range(len(self.blocks))]
        dsk: Dict[Any, Any] = {}
        level = 0
        while len(keys) > split_every:
            groups = [keys[j : j + split_every] for j in range(0, len(keys), split_every)]
            keys = [(f"{name}-partial", level, j) for j in range(len(groups))]
            dsk.update({key: (merge, group) for key, group in zip(keys, groups)})
            level += 1
        dsk[(name, 0)] = (merge, keys)
        return name, _stacked(graph, source_name, name, dsk)

    def array(
        self,
        source: Tuple[str, HighLevelGraph],
        part: Optional[int],
        prefix: str,
        chunks: Tuple[Tuple[int, ...], ...],
        dtype: Any,
    ) -> da.Array:
        """The array whose block i is the output (or output ``part``) of task ``(name, i)``."""
        source_name, graph = source
        name = f"{prefix}-{tokenize(source_name, part)}"
        tail = (0,) * (len(chunks) - 1)
        dsk: Dict[Any, Any] = {}
        for i in range(len(chunks[0])):
            task = (source_name, i)
            key = (name, i, *tail)
            dsk[key] = task if part is None else (operator.getitem, task, part)
        layers = _stacked(graph, source_name, name, dsk)
        return da.Array(layers, name, chunks, dtype=dtype)  # type: ignore[no-untyped-call]  # unannotated in dask


def _stacked(graph: HighLevelGraph, below: str, name: str, dsk: Dict[Any, Any]) -> HighLevelGraph:
    """``graph`` with the layer ``name`` added on top of its layer ``below``."""
    layers: Dict[str, Any] = dict(graph.layers)
    layers[name] = dsk
    dependencies = dict(graph.dependencies)
    dependencies[name] = {below}
    return HighLevelGraph(layers, dependencies)


def make_plan(
    graph: Any,
    sources: Any,
    *,
    client: Any,
    method: str,
    seed: int,
    chunk: Chunk,
    weight: Optional[Hashable],
    row_bytes: int,
) -> Plan:
    """Converts and checks ``graph`` and ``sources`` in the order the local call does,
    then places the graph once: scattered to every worker of ``client`` (or of the
    default client), or kept in the task graph when there is no client."""
    lookup(method)
    converted = convert(graph, weight)
    check_weights(converted)
    single, ids = parse_sources(converted, sources)
    ids = np.array(ids, dtype=np.int64, ndmin=1)  # a copy: the caller may reuse its array
    arrays = converted.arrays
    _check_like_local(arrays, ids, method, seed)
    n = len(arrays[0]) - 1
    rows_per_block = _rows_per_block(chunk, n, row_bytes)

    key = f"quorvandelix-graph-{uuid.uuid4().hex}"
    client = client if client is not None else _default_client()
    if client is not None:
        # A scatter sends a copy, except to workers in this process, which share the object.
        in_process = any(address.startswith("inproc://") for address in client.scheduler_info()["workers"])
        held = HeldGraph(_unshared(arrays, graph) if in_process else arrays)
        placed = delayed(client.scatter({key: held}, broadcast=True)[key])
    else:
        placed = delayed(HeldGraph(_unshared(arrays, graph)), name=key, traverse=False)
    return Plan(placed, n, ids, rows_per_block, single)


def _unshared(arrays: CSRArrays, graph: Any) -> CSRArrays:
    """``arrays``, each copied unless the conversion made it afresh: the tasks run later,
    and must see the graph as it was at the call. A view of other memory (an array.array,
    a slice) or an array of the caller's own could change before then."""
    if isinstance(graph, (tuple, list)):
        given = list(graph)
    else:
        given = [getattr(graph, name, None) for name in ("indptr", "indices", "data")]
    copies = tuple(a if a.flags.owndata and not any(a is part for part in given) else a.copy() for a in arrays)
    return cast(CSRArrays, copies)
