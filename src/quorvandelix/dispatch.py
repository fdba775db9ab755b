"""The one dispatch from checked CSR arrays and source ids to a method's native
functions, behind both :func:`quorvandelix.shortest_paths` and the command line."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from .csr import CSRArrays, Result
from .methods import Method, Options
from .progress import rows_in_chunks
from .sources import Ids, as_id_array, check_source_range, first_outside

__all__ = ["run_method"]


def run_method(
    arrays: CSRArrays,
    ids: Ids,
    method: Method,
    options: Options,
    *,
    limit: Optional[float] = None,
    targets: Optional[NDArray[np.int64]] = None,
    min_only: bool = False,
    bar: Optional[Dict[str, Any]] = None,
) -> Tuple[np.ndarray, ...]:
    """``method`` from the sources ``ids`` (a single one gives results of shape ``(n,)``,
    several give ``(k, n)`` rows): ``(distances, predecessors)``, and the nearest source
    third with ``min_only``. ``limit`` and ``targets`` run the method's search, ``min_only``
    its nearest-source search; the caller has checked that the method takes them. With
    ``bar`` (tqdm's arguments) several sources run in chunks under a progress bar."""
    if min_only:
        assert method.nearest is not None
        return method.nearest(arrays, as_id_array(ids), limit, targets)
    stops = limit is not None or targets is not None
    single, values = ids
    if single:
        if stops:
            assert method.search is not None
            distances, predecessors = method.search(arrays, as_id_array(ids), limit, targets)
            return distances[0], predecessors[0]
        return method.single(arrays, int(values), options)

    def rows(chunk: NDArray[np.int64]) -> Result:
        if stops:
            assert method.search is not None
            return method.search(arrays, chunk, limit, targets)
        return method.multi(arrays, chunk, options)

    sources = as_id_array(ids)
    if bar is None or len(sources) == 0:
        return rows(sources)
    n = len(arrays[0]) - 1
    probe = first_outside(sources, n)
    if probe.size:
        rows(probe)
        check_source_range(sources, n)
    return rows_in_chunks(rows, sources, n, **bar)
