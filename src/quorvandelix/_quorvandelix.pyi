"""Type stubs of the native extension module ``quorvandelix._quorvandelix``."""

from typing import Literal, Optional, SupportsIndex, overload

import numpy as np
from numpy.typing import NDArray

__all__ = [
    "dijkstra",
    "bmssp",
    "bmssp_instrumented",
    "bmssp_variant",
    "dijkstra_multisource",
    "bmssp_multisource",
    "dijkstra_search",
]

class InternalError(BaseException):
    """A broken internal invariant of the native module (never caused by input)."""

def dijkstra(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    source: SupportsIndex,
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
def bmssp(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    source: SupportsIndex,
    seed: SupportsIndex = 0,
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
def bmssp_instrumented(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    source: SupportsIndex,
    seed: SupportsIndex = 0,
) -> tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int64], NDArray[np.float64]]: ...
def bmssp_variant(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    source: SupportsIndex,
    variant: str,
    seed: SupportsIndex = 0,
    k: SupportsIndex = 0,
    t: SupportsIndex = 0,
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
def dijkstra_multisource(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
def bmssp_multisource(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    seed: SupportsIndex = 0,
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
@overload
def dijkstra_search(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    limit: Optional[float],
    targets: Optional[NDArray[np.int64]],
    min_only: Literal[True],
) -> tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int32]]: ...
@overload
def dijkstra_search(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    limit: Optional[float] = None,
    targets: Optional[NDArray[np.int64]] = None,
    *,
    min_only: Literal[True],
) -> tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int32]]: ...
@overload
def dijkstra_search(
    indptr: NDArray[np.int64],
    indices: NDArray[np.int32],
    weights: NDArray[np.float64],
    sources: NDArray[np.int64],
    limit: Optional[float] = None,
    targets: Optional[NDArray[np.int64]] = None,
    min_only: Literal[False] = False,
) -> tuple[NDArray[np.float64], NDArray[np.int32]]: ...
