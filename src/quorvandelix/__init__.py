"""Exact, deterministic single-source shortest paths on CSR graphs.

The native functions take ``indptr`` (int64), ``indices`` (int32) and
``weights`` (float64) one-dimensional arrays and return NumPy arrays:
distances as float64 (``inf`` where unreachable) and predecessors as int32
(``-1`` for the source and unreachable vertices).
"""

from ._quorvandelix import InternalError, bmssp, bmssp_instrumented, bmssp_variant, dijkstra
from .api import shortest_paths
from .multisource import bmssp_multisource, dijkstra_multisource
from .paths import reconstruct_path, reconstruct_paths
from .search import dijkstra_nearest, dijkstra_search

__version__ = "0.1.0"

__all__ = [
    "InternalError",
    "bmssp",
    "bmssp_instrumented",
    "bmssp_variant",
    "dijkstra",
    "dijkstra_multisource",
    "bmssp_multisource",
    "dijkstra_search",
    "dijkstra_nearest",
    "shortest_paths",
    "reconstruct_path",
    "reconstruct_paths",
    "__version__",
]
