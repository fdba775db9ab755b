"""The implementations the suite measures: ours and the peers from PyPI.

Each is an :class:`Implementation` with up to four steps:

- ``build(csr)``: the implementation's own graph object from our CSR arrays. Timed
  once and reported apart; never part of a search time or of a ratio.
- ``single(graph, source)`` / ``multi(graph, sources)``: the search, the only thing
  timed. It returns whatever the library returns.
- ``distances(result, n)``: that result as a float64 array (``(k, n)`` for ``multi``)
  with ``inf`` for unreachable vertices, untimed, for the check against ours.

Thread counts: networkit's ``Dijkstra`` is a sequential algorithm and is run with
networkit pinned to 1 thread; its ``SPSP`` (many sources) is pinned to the threads our
multi-source functions use (oneTBB takes every core this process may run on). scipy,
igraph, rustworkx and networkx search on one thread.
"""

from __future__ import annotations

import importlib
import importlib.metadata
import os
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional

import numpy as np

from .graphs import tails_of

#: Threads of our multi-source functions (oneTBB uses every core of the process's
#: affinity mask, so ``taskset`` narrows it) and of networkit's SPSP.
OUR_THREADS = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


@dataclass
class Implementation:
    name: str                 # as shown in the table, e.g. "scipy"
    kind: str                 # "ours" or "peer"
    build: Callable[[tuple], Any]
    single: Optional[Callable[[Any, int], Any]] = None
    multi: Optional[Callable[[Any, np.ndarray], Any]] = None
    distances: Callable[[Any, int], np.ndarray] = lambda result, n: result
    multi_distances: Callable[[Any, int, int], np.ndarray] = lambda result, n, k: result
    max_edges: Optional[int] = None   # larger graphs are skipped
    threads: int = 1
    note: str = ""
    build_is_trivial: bool = False    # ours: the CSR arrays are the input


def _identity(csr):
    return csr


# ---------------------------------------------------------------- ours

def ours(max_bmssp_edges: int, variants: List[str]) -> List[Implementation]:
    import quorvandelix as qv

    def first(result, n):
        return result[0]

    impls = [Implementation(
        "ours dijkstra", "ours", _identity,
        single=lambda csr, s: qv.dijkstra(*csr, s),
        multi=lambda csr, sources: qv.dijkstra_multisource(*csr, sources),
        distances=first, multi_distances=lambda result, n, k: result[0],
        threads=OUR_THREADS, build_is_trivial=True,
        note="single source on 1 thread; multi-source on oneTBB's threads",
    )]
    impls.append(Implementation(
        "ours bmssp", "ours", _identity,
        single=lambda csr, s: qv.bmssp(*csr, s, seed=0),
        multi=lambda csr, sources: qv.bmssp_multisource(*csr, sources, seed=0),
        distances=first, multi_distances=lambda result, n, k: result[0],
        max_edges=max_bmssp_edges, threads=OUR_THREADS, build_is_trivial=True,
    ))
    for variant in variants:
        impls.append(Implementation(
            f"ours {variant}", "ours", _identity,
            single=lambda csr, s, v=variant: qv.bmssp_variant(*csr, s, v, seed=0),
            distances=first, max_edges=max_bmssp_edges, build_is_trivial=True,
            note=f"bmssp_variant(..., {variant!r})",
        ))
    return impls


# ---------------------------------------------------------------- peers

def _scipy() -> Implementation:
    import scipy.sparse
    import scipy.sparse.csgraph as csgraph

    def build(csr):
        indptr, indices, weights = csr
        n = len(indptr) - 1
        return scipy.sparse.csr_matrix((weights, indices, indptr), shape=(n, n))

    return Implementation(
        "scipy", "peer", build,
        single=lambda matrix, s: csgraph.dijkstra(matrix, directed=True, indices=s),
        multi=lambda matrix, sources: csgraph.dijkstra(matrix, directed=True, indices=sources),
        note="scipy.sparse.csgraph.dijkstra(csr_matrix, directed=True, indices=...)",
    )


def _igraph() -> Implementation:
    import igraph

    def build(csr):
        indptr, indices, weights = csr
        n = len(indptr) - 1
        # A list of pairs converts faster than an (m, 2) array.
        edges = list(zip(tails_of(indptr).tolist(), indices.tolist()))
        graph = igraph.Graph(n=n, edges=edges, directed=True)
        graph.es["weight"] = weights.tolist()
        return graph

    def search(graph, sources):
        return graph.distances(source=sources, weights="weight", mode="out", algorithm="dijkstra")

    return Implementation(
        "igraph", "peer", build,
        single=lambda graph, s: search(graph, [s]),
        multi=lambda graph, sources: search(graph, sources.tolist()),
        distances=lambda result, n: np.asarray(result[0], dtype=np.float64),
        multi_distances=lambda result, n, k: np.asarray(result, dtype=np.float64),
        note="Graph.distances(source=[s], weights='weight', algorithm='dijkstra'); "
             "its time includes building the Python list of distances it returns",
    )


def _networkit_distances(values) -> np.ndarray:
    array = np.asarray(values, dtype=np.float64)
    array[array == np.finfo(np.float64).max] = np.inf   # networkit's "unreachable"
    return array


def _networkit() -> Implementation:
    import networkit

    def build(csr):
        indptr, indices, weights = csr
        n = len(indptr) - 1
        return networkit.GraphFromCoo((weights, (tails_of(indptr), indices.astype(np.int64))),
                                      n=n, weighted=True, directed=True)

    def single(graph, s):
        networkit.setNumberOfThreads(1)
        algorithm = networkit.distance.Dijkstra(graph, s, storePaths=False)
        algorithm.run()
        return algorithm

    def multi(graph, sources):
        networkit.setNumberOfThreads(OUR_THREADS)
        algorithm = networkit.distance.SPSP(graph, sources.tolist())
        algorithm.run()
        return algorithm

    return Implementation(
        "networkit", "peer", build, single=single, multi=multi,
        distances=lambda algorithm, n: _networkit_distances(algorithm.getDistances()),
        multi_distances=lambda algorithm, n, k: _networkit_distances(algorithm.getDistances()),
        threads=1,
        note=f"Dijkstra(G, s, storePaths=False).run() on 1 thread; "
             f"SPSP(G, sources).run() on {OUR_THREADS} threads; distances fetched untimed",
    )


def _rustworkx() -> Implementation:
    import rustworkx

    def build(csr):
        indptr, indices, weights = csr
        n = len(indptr) - 1
        graph = rustworkx.PyDiGraph(multigraph=True)
        graph.add_nodes_from(range(n))
        graph.extend_from_weighted_edge_list(
            list(zip(tails_of(indptr).tolist(), indices.tolist(), weights.tolist())))
        return graph

    def distances(mapping, n):
        out = np.full(n, np.inf)
        keys = np.fromiter(mapping.keys(), dtype=np.int64, count=len(mapping))
        values = np.fromiter(mapping.values(), dtype=np.float64, count=len(mapping))
        out[keys] = values
        return out

    def single(graph, s):
        return graph, s, rustworkx.digraph_dijkstra_shortest_path_lengths(graph, s, float)

    def single_distances(result, n):
        _, s, mapping = result
        out = distances(mapping, n)
        out[s] = 0.0   # the mapping leaves the source out
        return out

    return Implementation(
        "rustworkx", "peer", build, single=single, distances=single_distances,
        note="digraph_dijkstra_shortest_path_lengths(G, s, edge_cost_fn=float): the weight "
             "of each arc is read through a Python callable; the mapping is converted untimed",
    )


def _networkx() -> Implementation:
    import networkx

    def build(csr):
        indptr, indices, weights = csr
        graph = networkx.MultiDiGraph()   # parallel arcs are kept, as in our input
        graph.add_nodes_from(range(len(indptr) - 1))
        graph.add_weighted_edges_from(zip(tails_of(indptr).tolist(), indices.tolist(), weights.tolist()))
        return graph

    def distances(lengths, n):
        out = np.full(n, np.inf)
        out[np.fromiter(lengths.keys(), dtype=np.int64, count=len(lengths))] = \
            np.fromiter(lengths.values(), dtype=np.float64, count=len(lengths))
        return out

    return Implementation(
        "networkx", "peer", build,
        single=lambda graph, s: networkx.single_source_dijkstra_path_length(graph, s),
        distances=distances, max_edges=200_000,
        note="single_source_dijkstra_path_length on a MultiDiGraph; small graphs only",
    )


#: Peer name -> (factory, the distributions whose versions are recorded).
PEERS: Dict[str, tuple] = {
    "scipy": (_scipy, ["scipy"]),
    "igraph": (_igraph, ["python-igraph", "igraph"]),
    "networkit": (_networkit, ["networkit"]),
    "rustworkx": (_rustworkx, ["rustworkx"]),
    "networkx": (_networkx, ["networkx"]),
}


@dataclass
class PeerSet:
    implementations: List[Implementation] = field(default_factory=list)
    missing: Dict[str, str] = field(default_factory=dict)   # peer -> why it is absent


def load_peers(names: List[str]) -> PeerSet:
    """The peers that import here; the others are listed with the reason."""
    found = PeerSet()
    for name in names:
        factory, _ = PEERS[name]
        try:
            found.implementations.append(factory())
        except ImportError as error:
            found.missing[name] = f"{type(error).__name__}: {error}"
    return found


def versions() -> Dict[str, Optional[str]]:
    """Versions of every package the suite touches (None: not installed)."""
    names = ["quorvandelix", "numpy", "scipy", "python-igraph", "igraph", "networkit",
             "rustworkx", "networkx", "matplotlib", "tqdm"]
    out: Dict[str, Optional[str]] = {}
    for name in names:
        try:
            out[name] = importlib.metadata.version(name)
        except importlib.metadata.PackageNotFoundError:
            out[name] = None
    try:
        out["quorvandelix (imported)"] = importlib.import_module("quorvandelix").__version__
    except ImportError:
        pass
    return out
