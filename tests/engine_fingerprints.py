"""Fingerprints of every BMSSP entry point over a fixed table of graphs: a hash
per case of the distances, predecessors and (for bmssp_instrumented) the
settlement log. Internal reworks of the engine must leave every fingerprint
unchanged; test_engine_regression.py holds the expected table.

Run as a script to print the table of the importable package as JSON (put
another build first on PYTHONPATH to fingerprint it), or to compare two such
tables: python tests/engine_fingerprints.py [--compare OURS.json THEIRS.json]."""

import hashlib
import sys

import numpy as np

from weight_families import WEIGHT_FAMILIES, random_graph

VARIANTS = ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast",
            "hybrid:0:5", "hybrid:2", "hybrid:-1:100", "hybrid:3:0", "hybrid:x:y"]
FORCED = [(1, 1), (2, 3), (5, 2), (3, 40), (2**63, 1), (2**64 - 1, 2), (40, 64)]


def grid(rows, cols, rng):
    """A directed grid with right and down arcs in both directions, decimal weights."""
    edges = []
    for r in range(rows):
        for c in range(cols):
            v = r * cols + c
            for dr, dc in ((0, 1), (1, 0), (0, -1), (-1, 0)):
                rr, cc = r + dr, c + dc
                if 0 <= rr < rows and 0 <= cc < cols:
                    edges.append((v, rr * cols + cc))
    tails = np.array([e[0] for e in edges], dtype=np.int64)
    heads = np.array([e[1] for e in edges], dtype=np.int32)
    indptr = np.zeros(rows * cols + 1, dtype=np.int64)
    np.add.at(indptr, tails + 1, 1)
    return np.cumsum(indptr), heads, WEIGHT_FAMILIES["near-ties"](rng, len(edges)).astype(np.float64)


def graphs():
    """(name, (indptr, indices, weights)) over the weight families, several
    seeds and sizes, and two larger graphs whose recursion runs deep."""
    for family in WEIGHT_FAMILIES:
        for seed in range(3):
            rng = np.random.default_rng([seed, len(family)])
            yield f"{family}/{seed}", random_graph(rng, family)
        rng = np.random.default_rng([7, len(family)])
        yield f"{family}/large", random_graph(rng, family, n=1500, m=4500)
    yield "grid", grid(30, 40, np.random.default_rng(11))


def _digest(*arrays):
    h = hashlib.sha256()
    for a in arrays:
        h.update(np.ascontiguousarray(a).tobytes())
    return h.hexdigest()[:20]


def cases(qv, graph):
    """(case name, thunk returning the arrays to hash) for one graph."""
    n = len(graph[0]) - 1
    sources = sorted({0, n // 2, n - 1})
    for s in sources:
        for seed in (0, 12345):
            yield f"bmssp s={s} seed={seed}", lambda s=s, seed=seed: qv.bmssp(*graph, s, seed)
        yield f"instrumented s={s}", lambda s=s: qv.bmssp_instrumented(*graph, s, 99)
        for name in VARIANTS:
            yield f"{name} s={s}", lambda s=s, name=name: qv.bmssp_variant(*graph, s, name, 5)
    for k, t in FORCED:
        for name in ("tuned", "simpleq", "lazypiv", "notransform", "hybrid:1:3"):
            yield f"{name} k={k} t={t}", lambda k=k, t=t, name=name: qv.bmssp_variant(*graph, 0, name, 3, k, t)
    rows = np.array([sources[-1], 0, sources[-1], sources[0]], dtype=np.int64)
    yield "multisource", lambda: qv.bmssp_multisource(*graph, rows, 17)


def fingerprints(qv):
    """{graph name: {case name: digest}} for the package module `qv`."""
    table = {}
    for name, graph in graphs():
        table[name] = {"input": _digest(*graph)}
        for case, run in cases(qv, graph):
            table[name][case] = _outcome(run)
    return table


def _outcome(run):
    try:
        return _digest(*run())
    except Exception as error:  # an error is an outcome too: its type and text
        return f"{type(error).__name__}: {error}"


def main(argv):
    import json

    if len(argv) == 3 and argv[0] == "--compare":
        ours, theirs = (json.load(open(path)) for path in argv[1:])
        diffs = [(g, c) for g in ours for c in ours[g] if ours[g][c] != theirs.get(g, {}).get(c)]
        print(f"{sum(len(row) for row in ours.values())} fingerprints, {len(diffs)} differ")
        for g, c in diffs[:40]:
            print(f"  {g}: {c}")
        return 1 if diffs else 0
    import quorvandelix as qv

    json.dump(fingerprints(qv), sys.stdout, indent=1, sort_keys=True)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
