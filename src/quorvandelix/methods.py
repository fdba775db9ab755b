"""The registry of shortest-path methods: every name that ``shortest_paths(method=...)``
and the command line's ``--algorithm`` accept, with the native functions behind it,
the options it takes and its help text.

A method is one :class:`Method` entry in :data:`METHODS`. ``variant:NAME`` runs the
research variant NAME of BMSSP; the native module resolves the name, so a variant
added there needs only its entry here.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable, Dict, NamedTuple, Optional, SupportsIndex, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _quorvandelix
from .csr import ONE_VERTEX, CSRArrays, Result
from .multisource import bmssp_multisource, dijkstra_multisource, variant_multisource
from .search import dijkstra_nearest, dijkstra_search

__all__ = [
    "Options",
    "Method",
    "METHODS",
    "VARIANT_PREFIX",
    "HYBRID_PREFIX",
    "lookup",
    "check_variant_name",
    "plain_names",
    "variant_names",
    "takers",
]

Nearest = Tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int32]]
Ids = NDArray[np.int64]

#: ``variant:NAME`` names the research variant NAME of BMSSP.
VARIANT_PREFIX = "variant:"
#: ``variant:hybrid:LEVEL[:SIZE]`` sets the hybrid variant's fallback.
HYBRID_PREFIX = "hybrid:"


class Options(NamedTuple):
    """The parameters of a run besides the graph and its sources; a method reads those it takes."""

    seed: SupportsIndex = 0
    k: SupportsIndex = 0
    t: SupportsIndex = 0


@dataclass(frozen=True)
class Method:
    """One shortest-path method and the native functions that run it."""

    #: The name ``method=`` and ``--algorithm`` take.
    name: str
    #: One line for the command line's help and the README.
    help: str
    #: ``single(arrays, source, options)``: ``(distances, predecessors)`` of shape ``(n,)``.
    single: Callable[[CSRArrays, int, Options], Result]
    #: ``multi(arrays, sources, options)``: rows of shape ``(k, n)``, row i for ``sources[i]``.
    multi: Callable[[CSRArrays, Ids, Options], Result]
    #: The options it takes: ``seed``, ``k``, ``t``, and the search options ``limit``,
    #: ``targets`` and ``min_only`` (the last three run ``search`` and ``nearest``).
    options: Tuple[str, ...] = ()
    #: ``search(arrays, sources, limit, targets)``: rows of a search that stops early.
    search: Optional[Callable[[CSRArrays, Ids, Optional[float], Optional[Ids]], Result]] = None
    #: ``nearest(arrays, sources, limit, targets)``: one search from all sources at once.
    nearest: Optional[Callable[[CSRArrays, Ids, Optional[float], Optional[Ids]], Nearest]] = None


def _variant(name: str, help: str) -> Method:
    return Method(
        VARIANT_PREFIX + name,
        help,
        lambda g, source, o: _quorvandelix.bmssp_variant(*g, source, name, seed=o.seed, k=o.k, t=o.t),
        lambda g, sources, o: variant_multisource(*g, sources, name, seed=o.seed, k=o.k, t=o.t),
        ("seed", "k", "t"),
    )


#: The methods by name, in the order help texts list them.
METHODS: Dict[str, Method] = {
    method.name: method
    for method in (
        Method(
            "dijkstra",
            "Dijkstra's algorithm on a 4-ary heap (buckets on crowded searches); stops early, "
            "or searches from the nearest of several sources",
            lambda g, source, o: _quorvandelix.dijkstra(*g, source),
            lambda g, sources, o: dijkstra_multisource(*g, sources),
            ("limit", "targets", "min_only"),
            search=lambda g, sources, limit, targets: dijkstra_search(*g, sources, limit, targets),
            nearest=lambda g, sources, limit, targets: dijkstra_nearest(*g, sources, limit, targets),
        ),
        Method(
            "bmssp",
            "BMSSP (Duan-Mao-Mao-Shu-Yin, 2025) on the constant-degree transform; pivots drawn from the seed",
            lambda g, source, o: _quorvandelix.bmssp(*g, source, o.seed),
            lambda g, sources, o: bmssp_multisource(*g, sources, o.seed),
            ("seed",),
        ),
        _variant("tuned", "the BMSSP engine with k and t tuned to the graph's size"),
        _variant(
            "hybrid", "Dijkstra for small calls: at recursion level 1 and below, or on at most 1024 frontier vertices"
        ),
        _variant("simpleq", "a binary-heap queue instead of the block queue"),
        _variant("lazypiv", "pivot passes that stop early"),
        _variant("notransform", "no constant-degree transform"),
        _variant("fast", "simpleq, notransform and hybrid together, with k and t from the vertex count"),
        _variant(
            HYBRID_PREFIX + "LEVEL[:SIZE]",
            "hybrid with its own fallback: calls at recursion level LEVEL and below, or on at most SIZE "
            "frontier vertices (default 0), run Dijkstra; a LEVEL or SIZE that is not a number counts as absent "
            "(LEVEL 1, SIZE 0), and text after SIZE is ignored",
        ),
    )
}


def plain_names() -> Tuple[str, ...]:
    """The registered names that are not ``variant:NAME``."""
    return tuple(name for name in METHODS if not name.startswith(VARIANT_PREFIX))


def variant_names() -> Tuple[str, ...]:
    """The NAMEs of the registered ``variant:NAME`` methods."""
    return tuple(name[len(VARIANT_PREFIX) :] for name in METHODS if name.startswith(VARIANT_PREFIX))


def takers(option: str) -> Tuple[str, ...]:
    """The names of the methods that take ``option``."""
    return tuple(name for name, method in METHODS.items() if option in method.options)


def lookup(method: Any) -> Method:
    """The method named ``method``: a registered name, or ``variant:NAME`` for any non-empty
    NAME (the native module resolves it when called); ValueError otherwise."""
    if isinstance(method, str):
        if method in METHODS:
            return METHODS[method]
        if method.startswith(VARIANT_PREFIX) and len(method) > len(VARIANT_PREFIX):
            name = method[len(VARIANT_PREFIX) :]
            return _variant(name, f"the research variant {name!r} of BMSSP")
    expected = ", ".join(repr(name) for name in plain_names())
    raise ValueError(f"unknown method {method!r}; expected {expected} or '{VARIANT_PREFIX}NAME'")


def check_variant_name(name: str) -> None:
    """ValueError for a variant NAME the native module does not know, with its message."""
    if VARIANT_PREFIX + name in METHODS or name.startswith(HYBRID_PREFIX):
        return
    # Not registered: the module's own message, which quotes the name its way.
    _quorvandelix.bmssp_variant(*ONE_VERTEX, 0, name)
