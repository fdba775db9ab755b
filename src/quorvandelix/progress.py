"""Several-source runs in chunks, with a tqdm progress bar over the sources.

Each chunk is one call of a multi-source function, whose rows do not depend on
one another, so the rows come out bit-identical to a single call. Ctrl-C takes
effect when a chunk returns: KeyboardInterrupt propagates after the bar is
closed, and no thread of ours is left running.
"""

from __future__ import annotations

import math
import os
from typing import Any, Callable

import numpy as np
from numpy.typing import NDArray

from .csr import Result

__all__ = ["rows_in_chunks", "chunk_size", "CHUNKS"]

#: About this many chunks per run, each of at least 4 sources per core.
CHUNKS = 100


def _bar_class() -> Any:
    """tqdm's bar without its monitor thread (which would outlive the run)."""
    try:
        from tqdm.auto import tqdm  # type: ignore[import-untyped]
    except ImportError:
        raise ImportError("progress=True needs the tqdm package: pip install tqdm") from None

    class Bar(tqdm):  # type: ignore[misc]
        monitor_interval = 0

    return Bar


def chunk_size(k: int) -> int:
    """Sources per chunk for a run of ``k`` sources."""
    return max(4 * (os.cpu_count() or 1), math.ceil(k / CHUNKS))


def rows_in_chunks(
    run: Callable[[NDArray[np.int64]], Result], sources: NDArray[np.int64], n: int, **bar: Any
) -> Result:
    """``run(sources)`` (``(distances, predecessors)`` of shape ``(k, n)``), computed
    chunk by chunk under a progress bar; ``bar`` goes to ``tqdm``."""
    bar_class = _bar_class()
    k = len(sources)
    distances = np.empty((k, n), dtype=np.float64)
    predecessors = np.empty((k, n), dtype=np.int32)
    step = chunk_size(k)
    with bar_class(total=k, unit="source", **bar) as progress:
        for start in range(0, k, step):
            stop = min(start + step, k)
            distances[start:stop], predecessors[start:stop] = run(sources[start:stop])
            progress.update(stop - start)
    return distances, predecessors
