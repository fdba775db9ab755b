"""Source (and target) vertices as the native functions take them: one int vertex id,
or a one-dimensional int64 array of them; node labels for a networkx graph."""

from __future__ import annotations

import operator
from typing import Any, Dict, Hashable, Optional, Tuple, Union

import numpy as np
from numpy.typing import NDArray

from .adapters import Converted, describe_array, type_name
from .csr import as_contiguous

__all__ = [
    "Ids",
    "node_id",
    "parse_sources",
    "parse_targets",
    "as_id_array",
    "check_source_range",
    "first_outside",
    "out_of_range",
]

#: ``(single, ids)``: an int vertex id when ``single``, else an int64 array of them.
Ids = Tuple[bool, Union[int, NDArray[np.int64]]]


def node_id(index: Dict[Hashable, int], label: Any, what: str) -> int:
    """The vertex id of the node ``label``; IndexError naming it as ``what`` if it is none."""
    try:
        return index[label]
    except (KeyError, TypeError):
        raise IndexError(f"{what} {label!r} is not a node of the graph") from None


def out_of_range(what: str, vertex: int, n: int) -> IndexError:
    """The error for a vertex id ``what`` ("source", "target") outside a graph of ``n`` vertices."""
    return IndexError(f"{what} {vertex} is out of range for graph with {n} vertices")


def parse_sources(converted: Converted, sources: Any, what: str = "source", argument: str = "") -> Ids:
    """``(single, ids)`` of ``sources``; ``what`` ("source" or "target") names them in
    messages, and ``argument`` the keyword they came from (``what`` + "s" by default)."""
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
        index = converted.node_index
        return False, np.array([node_id(index, label, what) for label in sources], dtype=np.int64)

    if not isinstance(sources, np.ndarray) or sources.ndim == 0:
        try:
            value = operator.index(sources)
        except TypeError:
            pass
        else:
            if not -(2**63) <= value < 2**63:  # beyond int64, yet out of range like any other
                raise out_of_range(what, value, len(converted.indptr) - 1)
            return True, value
    array = np.asarray(sources)
    if array.ndim == 1 and array.size == 0:
        return False, np.zeros(0, dtype=np.int64)
    n = len(converted.indptr) - 1
    if array.ndim == 1 and (array.dtype == object or (array.dtype.kind == "f" and not isinstance(sources, np.ndarray))):
        # Python ints that no one integer dtype holds: NumPy makes objects of
        # them, or float64 of a list that mixes 2**63 and up with others.
        values = _int_values(np.asarray(sources, dtype=object))
        if values is not None:
            outside = next((v for v in values if not 0 <= v < n), None)
            if outside is not None:
                raise out_of_range(what, outside, n)
            return False, np.array(values, dtype=np.int64)
    if array.ndim != 1 or array.dtype.kind not in "iu":
        raise TypeError(
            f"argument '{argument or what + 's'}': expected an int or a 1-D sequence of ints, got {_given(sources)}"
        )
    if array.dtype.kind == "u" and int(array.max()) > np.iinfo(np.int64).max:  # not through float64
        raise out_of_range(what, int(array[np.flatnonzero(array >= n)[0]]), n)
    return False, as_contiguous(array, np.int64)


def _given(value: Any) -> str:
    """What a message says was given: an array's shape and dtype, else the type's name."""
    return f"a {describe_array(value)}" if isinstance(value, np.ndarray) else f"'{type_name(value)}'"


def _int_values(array: NDArray[Any]) -> Optional[list[int]]:
    """The elements of an object array as Python ints, or None if one is not an integer."""
    try:
        return [operator.index(value) for value in array]
    except TypeError:
        return None


def parse_targets(converted: Converted, targets: Any, one: bool) -> NDArray[np.int64]:
    """The ids of ``targets=``, or when ``one`` of ``target=``, which names a single vertex."""
    if one and converted.node_index is None:
        try:
            operator.index(targets)
        except TypeError:
            raise TypeError(f"argument 'target': expected an int, got {_given(targets)}") from None
    single, values = parse_sources(converted, targets, "target", "target" if one else "targets")
    if one and not single:
        raise IndexError(f"target {targets!r} is not a node of the graph")
    return as_id_array((single, values))


def as_id_array(ids: Ids) -> NDArray[np.int64]:
    """The ids as an int64 array, of one element when ``single``."""
    single, values = ids
    return np.array([values], dtype=np.int64) if single else np.asarray(values, dtype=np.int64)


def first_outside(sources: NDArray[np.int64], n: int) -> NDArray[np.int64]:
    """The first source outside ``[0, n)`` as an array of one, or an empty array: a call
    on it alone fails as the call on all of ``sources`` does, its checks in their order."""
    outside = np.flatnonzero((sources < 0) | (sources >= n))
    return sources[outside[0] : outside[0] + 1] if outside.size else sources[:0]


def check_source_range(sources: NDArray[np.int64], n: int) -> None:
    """IndexError naming the first source outside ``[0, n)``, as the multi-source functions raise it."""
    outside = (sources < 0) | (sources >= n)
    if outside.any():
        raise out_of_range("source", int(sources[np.flatnonzero(outside)[0]]), n)
