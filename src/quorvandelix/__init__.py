"""Exact, deterministic single-source shortest paths on CSR graphs.

The native functions take ``indptr`` (int64), ``indices`` (int32) and
``weights`` (float64) one-dimensional arrays and return NumPy arrays:
distances as float64 (``inf`` where unreachable) and predecessors as int32
(``-1`` for the source and unreachable vertices).
"""

from ._quorvandelix import InternalError, bmssp, bmssp_instrumented, dijkstra

__version__ = "0.1.0"

__all__ = ["InternalError", "bmssp", "bmssp_instrumented", "dijkstra", "__version__"]
