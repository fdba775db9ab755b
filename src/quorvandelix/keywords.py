"""The scipy and networkx keywords of :func:`quorvandelix.shortest_paths`: which
combinations make sense, and results keyed by networkx node.

scipy's ``csgraph.dijkstra`` names are ``directed``, ``unweighted``, ``limit`` and
``min_only``; networkx's are ``cutoff`` (the same as ``limit``) and ``target`` (one
of ``targets``).
"""

from __future__ import annotations

from typing import Any, Collection, Dict, Hashable, List, Optional, Sequence, Tuple

import numpy as np

__all__ = ["StopKeywords", "stop_keywords", "keyed_by_node"]


class StopKeywords:
    """What ends a search early: a distance limit and target vertices (unparsed)."""

    __slots__ = ("limit", "targets", "one_target")

    def __init__(self, limit: Optional[float], targets: Any, one_target: bool) -> None:
        self.limit = limit
        self.targets = targets
        self.one_target = one_target  # given as target=, a single vertex

    def any(self) -> bool:
        return self.limit is not None or self.targets is not None


def _one_of(name: str, value: Any, alias: str, alias_value: Any) -> Any:
    if value is not None and alias_value is not None:
        raise ValueError(f"give {name}= or {alias}=, not both ({alias} is networkx's name for {name})")
    return alias_value if value is None else value


def stop_keywords(
    takes: Collection[str],
    method: str,
    *,
    limit: Optional[float],
    cutoff: Optional[float],
    targets: Any,
    target: Any,
    min_only: bool,
    progress: bool,
    as_dict: bool,
    networkx: bool,
) -> StopKeywords:
    """Checks the combination of keywords for a method that ``takes`` these options;
    ValueError naming both arguments of the first one that makes no sense."""
    limit = _one_of("limit", limit, "cutoff", cutoff)
    if target is not None:
        if targets is not None:
            raise ValueError("give targets= or target=, not both (target= is one vertex of targets=)")
        targets = target
    for name, used in (("min_only", min_only), ("limit", limit is not None), ("targets", targets is not None)):
        if used and name not in takes:
            raise ValueError(
                f"{name}= needs method='dijkstra', not method={method!r}: only Dijkstra's search "
                "can stop early or start from several sources at once"
            )
    if min_only and progress:
        raise ValueError("progress=True does not go with min_only=True: min_only runs one search for all sources")
    if as_dict and not networkx:
        raise ValueError("as_dict=True needs a networkx graph, whose nodes key the dictionaries")
    return StopKeywords(limit, targets, target is not None)


def _row_dicts(
    nodes: Sequence[Hashable], dist: np.ndarray, pred: np.ndarray
) -> Tuple[Dict[Hashable, float], Dict[Hashable, Optional[Hashable]]]:
    reached = np.flatnonzero(np.isfinite(dist)).tolist()
    before = pred.tolist()
    distances = {nodes[v]: float(dist[v]) for v in reached}
    return distances, {nodes[v]: (nodes[before[v]] if before[v] >= 0 else None) for v in reached}


def keyed_by_node(
    nodes: Sequence[Hashable],
    sources: Any,
    single: bool,
    result: Tuple[np.ndarray, ...],
    return_predecessors: bool,
) -> Any:
    """``result`` (distances, predecessors[, nearest sources]) as dictionaries
    keyed by node, holding the reached nodes only, as networkx does: for one
    source or with min_only ``{node: distance}`` and ``{node: predecessor node}``
    (None for a source), then with min_only ``{node: nearest source}``; for several
    sources ``{source: {node: ...}}`` each. Only the distances unless
    ``return_predecessors``."""
    if single or len(result) == 3:
        distances, predecessors = _row_dicts(nodes, result[0], result[1])
        if not return_predecessors:
            return distances
        if len(result) == 2:
            return distances, predecessors
        nearest = result[2].tolist()
        reached = np.flatnonzero(np.isfinite(result[0])).tolist()
        return distances, predecessors, {nodes[v]: nodes[nearest[v]] for v in reached}
    labels: List[Hashable] = [nodes[s] for s in np.asarray(sources).tolist()]
    rows = [_row_dicts(nodes, result[0][i], result[1][i]) for i in range(len(labels))]
    distances_by_source = {label: row[0] for label, row in zip(labels, rows)}
    if not return_predecessors:
        return distances_by_source
    return distances_by_source, {label: row[1] for label, row in zip(labels, rows)}
