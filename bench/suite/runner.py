"""Measuring: graph construction, one checked run, then interleaved timed runs.

For every graph, each implementation in turn builds its graph object (timed once,
reported apart) and runs one search whose distances are compared with our Dijkstra's;
only implementations that agree are timed further. The timed runs go round-robin over
all of them (one run of each per round), so that a slow phase of a shared machine
falls on every implementation alike; the figure kept is the median. An implementation
whose checked run took longer than ``slow_s`` is not run again: that one run is its
time (repeats = 1).
"""

from __future__ import annotations

import gc
import os
import statistics
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional

import numpy as np

from .graphs import GraphCase, main_source, multi_sources
from .peers import OUR_THREADS, Implementation

#: Relative tolerance allowed where distances are not bit-identical to ours.
RTOL = 1e-12


@dataclass
class Settings:
    repeats: int = 5          # timed rounds when they fit in round_budget_s
    min_repeats: int = 3      # timed rounds otherwise
    round_budget_s: float = 30.0
    slow_s: float = 5.0       # a checked run longer than this is the only one
    sources: int = 64         # multi-source Dijkstra
    bmssp_sources: int = 16   # multi-source BMSSP (much slower)


@dataclass
class Entry:
    name: str
    kind: str
    run: Callable[[], Any] = field(repr=False)
    to_distances: Callable[[Any], np.ndarray] = field(repr=False)
    threads: int = 1
    note: str = ""
    build_s: Optional[float] = None
    first_s: Optional[float] = None
    check: str = "not run"    # "reference", "exact", "rtol=1e-12", "mismatch ...", "error: ..."
    samples_s: List[float] = field(default_factory=list)
    median_s: Optional[float] = None
    ratio: Optional[float] = None      # median_s / reference median_s
    speedup: Optional[float] = None    # multi-source only: sequential ours / median_s

    @property
    def ok(self) -> bool:
        return self.check in ("reference", "exact", f"rtol={RTOL:g}")

    def record(self) -> Dict[str, Any]:
        out = {key: getattr(self, key) for key in
               ("name", "kind", "threads", "note", "build_s", "first_s", "check",
                "samples_s", "median_s", "ratio", "speedup")}
        out["repeats"] = len(self.samples_s)
        return out


def compare(theirs: np.ndarray, ours: np.ndarray) -> str:
    """"exact" if bit-identical values, the tolerance if only that close, else why not."""
    theirs = np.asarray(theirs, dtype=np.float64)
    if theirs.shape != ours.shape:
        return f"mismatch: shape {theirs.shape} != {ours.shape}"
    if np.array_equal(theirs, ours):
        return "exact"
    finite = np.isfinite(ours)
    if not np.array_equal(np.isfinite(theirs), finite):
        return f"mismatch: {int(np.sum(np.isfinite(theirs) != finite))} vertices differ in reachability"
    error = np.abs(theirs[finite] - ours[finite])
    if np.all(error <= RTOL * np.abs(ours[finite])):
        return f"rtol={RTOL:g}"
    return f"mismatch: largest difference {float(error.max()):.3g}"


def _timed(fn: Callable[[], Any]):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


class Progress:
    """A tqdm bar when tqdm is installed, else one line per step on stderr."""

    def __init__(self, total: int, enabled: bool = True):
        self.bar = None
        self.done = 0
        self.total = total
        self.enabled = enabled
        if enabled:
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, unit="step", dynamic_ncols=True,
                                bar_format="{l_bar}{bar}| {n_fmt}/{total_fmt} [{elapsed}<{remaining}]")
            except ImportError:
                pass

    def step(self, text: str) -> None:
        """Announces the step about to run."""
        if self.bar is not None:
            self.bar.set_description_str(text[:60])
        elif self.enabled:
            print(f"[{self.done + 1}/{self.total}] {text}", file=sys.stderr, flush=True)

    def advance(self, steps: int = 1) -> None:
        self.done += steps
        if self.bar is not None:
            self.bar.update(steps)

    def write(self, text: str) -> None:
        if self.bar is not None:
            self.bar.write(text)
        else:
            print(text, flush=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def measure(entries: List[Entry], reference: np.ndarray, settings: Settings,
            progress: Progress, label: str) -> None:
    """Checks every entry against ``reference`` and times those that agree.

    The entries' ``first_s`` and ``check`` must already be set by :func:`first_run`."""
    fast = [e for e in entries if e.ok and e.first_s <= settings.slow_s]
    for entry in entries:
        if entry.ok and entry not in fast:
            entry.samples_s = [entry.first_s]
    per_round = sum(e.first_s for e in fast)
    rounds = settings.repeats if per_round * settings.repeats <= settings.round_budget_s \
        else settings.min_repeats
    progress.step(f"{label}: {rounds} timed rounds")
    for _ in range(rounds):
        for entry in fast:
            seconds, _ = _timed(entry.run)
            entry.samples_s.append(seconds)
    progress.advance()
    for entry in entries:
        if entry.samples_s:
            entry.median_s = statistics.median(entry.samples_s)


def first_run(entry: Entry, reference: Optional[np.ndarray]) -> Optional[np.ndarray]:
    """The checked run: sets ``first_s`` and ``check``; returns the distances."""
    try:
        entry.first_s, result = _timed(entry.run)
        distances = np.asarray(entry.to_distances(result), dtype=np.float64)
    except Exception as error:  # a missing variant or a peer's failure is reported, not fatal
        entry.check = f"error: {type(error).__name__}: {error}"
        return None
    del result
    entry.check = "reference" if reference is None else compare(distances, reference)
    return distances


def _build(impl: Implementation, csr, progress: Progress, label: str):
    progress.step(f"{label}: {impl.name} build")
    if impl.build_is_trivial:
        return csr, None
    seconds, graph = _timed(lambda: impl.build(csr))
    return graph, seconds


def _applies(impl: Implementation, m: int) -> bool:
    return impl.max_edges is None or m <= impl.max_edges


def single_source_steps(impls: List[Implementation], m: int) -> int:
    return 1 + sum(1 for impl in impls if impl.single and _applies(impl, m))


def run_single_source(case: GraphCase, csr, impls: List[Implementation], settings: Settings,
                      progress: Progress) -> Dict[str, Any]:
    """Every applicable implementation from the case's source; the first must be our Dijkstra."""
    indptr, indices, _ = csr
    n, m = len(indptr) - 1, len(indices)
    source = main_source(indptr)
    label = f"{case.family} {case.label}"
    entries: List[Entry] = []
    reference = None
    graphs = []
    for impl in impls:
        if impl.single is None or not _applies(impl, m):
            continue
        graph, build_s = _build(impl, csr, progress, label)
        graphs.append(graph)
        entry = Entry(impl.name, impl.kind, run=lambda f=impl.single, g=graph: f(g, source),
                      to_distances=lambda r, f=impl.distances: f(r, n),
                      threads=1, note=impl.note, build_s=build_s)
        progress.step(f"{label}: {impl.name} checked run")
        distances = first_run(entry, reference)
        if reference is None:
            if distances is None:
                raise SystemExit(f"{label}: our dijkstra failed: {entry.check}")
            reference = distances
        entries.append(entry)
        progress.advance()
    measure(entries, reference, settings, progress, label)
    base = entries[0].median_s
    for entry in entries:
        if entry.median_s is not None:
            entry.ratio = entry.median_s / base
    del graphs
    gc.collect()
    return {
        "family": case.family, "label": case.label, "parameters": case.parameters,
        "n": n, "m": m, "source": source, "reached": int(np.isfinite(reference).sum()),
        "load_after": list(os.getloadavg()),
        "entries": [e.record() for e in entries],
    }


def multi_source_steps(algorithm: str, impls: Dict[str, Implementation]) -> int:
    peers = sum(1 for name in ("scipy", "igraph", "networkit") if name in impls)
    return 2 + 1 + (peers if algorithm == "dijkstra" else 0)


def _multi_entries(algorithm: str, impls: Dict[str, Implementation], csr, sources: np.ndarray,
                   with_peers: bool):
    """(name, kind, run, to_distances, threads, note, implementation) of each multi-source entry."""
    n = len(csr[0]) - 1
    k = len(sources)
    single = impls[f"ours {algorithm}"]

    def sequential(csr=csr):
        return [single.single(csr, int(s)) for s in sources]

    yield (f"ours {algorithm}_multisource", "ours", lambda: single.multi(csr, sources),
           lambda r: single.multi_distances(r, n, k), single.threads,
           f"{algorithm}_multisource, oneTBB threads", None)
    yield (f"ours {algorithm} x{k} sequential", "ours", sequential,
           lambda r: np.stack([single.distances(x, n) for x in r]), 1,
           f"{k} calls of {algorithm}, one after another", None)
    if not with_peers:
        return
    for name in ("scipy", "igraph", "networkit"):
        impl = impls.get(name)
        if impl is None or impl.multi is None:
            continue
        threads = impl.threads if name != "networkit" else OUR_THREADS
        yield (f"{name} multi" if name != "networkit" else "networkit SPSP", "peer",
               None, lambda r, f=impl.multi_distances: f(r, n, k), threads,
               impl.note, impl)


def run_multi_source(case: GraphCase, csr, algorithm: str, k: int,
                     impls: Dict[str, Implementation], settings: Settings,
                     progress: Progress) -> Dict[str, Any]:
    """k sources at once: ours in parallel, ours one by one, and (Dijkstra) the peers' own."""
    indptr, indices, _ = csr
    n, m = len(indptr) - 1, len(indices)
    sources = multi_sources(indptr, k)
    label = f"{case.family} {case.label} x{len(sources)} {algorithm}"
    entries: List[Entry] = []
    reference = None
    if algorithm != "dijkstra":   # checked against our Dijkstra from the same sources
        ours = impls["ours dijkstra"]
        reference = np.asarray(ours.multi_distances(ours.multi(csr, sources), n, len(sources)))
    graphs = []
    for name, kind, run, to_distances, threads, note, impl in _multi_entries(
            algorithm, impls, csr, sources, with_peers=(algorithm == "dijkstra")):
        build_s = None
        if impl is not None:
            graph, build_s = _build(impl, csr, progress, label)
            graphs.append(graph)
            run = (lambda f=impl.multi, g=graph: f(g, sources))
        entry = Entry(name, kind, run=run, to_distances=to_distances, threads=threads,
                      note=note, build_s=build_s)
        progress.step(f"{label}: {name} checked run")
        distances = first_run(entry, reference)
        if reference is None:
            if distances is None:
                raise SystemExit(f"{label}: {name} failed: {entry.check}")
            reference = distances
        entries.append(entry)
        progress.advance()
    measure(entries, reference, settings, progress, label)
    multi, sequential = entries[0].median_s, entries[1].median_s
    for entry in entries:
        if entry.median_s is not None:
            entry.ratio = entry.median_s / multi
            entry.speedup = sequential / entry.median_s if sequential else None
    del graphs
    gc.collect()
    return {
        "family": case.family, "label": case.label, "algorithm": algorithm,
        "n": n, "m": m, "k": int(len(sources)), "sources": sources.tolist(),
        "reached_mean": float(np.isfinite(reference).sum(axis=1).mean()),
        "load_after": list(os.getloadavg()),
        "entries": [e.record() for e in entries],
    }
