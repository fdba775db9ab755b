"""Which fault of a malformed call every shortest-path function reports first: one
table of faults (shape, source, structure, weights, variant name) against every
function, each with the exception and message it raises.

Single-source functions check the source before the offsets' shape and length; the
multi-source functions check the shape first. Dijkstra checks each edge's weight before
its head; BMSSP checks the whole structure before any weight, and refuses +inf."""

import numpy as np
import pytest

import quorvandelix
from quorvandelix import _quorvandelix as native
from quorvandelix.multisource import variant_multisource

INF, NAN = np.inf, np.nan
MALFORMED = (
    ValueError,
    "malformed CSR: indptr must be non-decreasing, start at 0, end at len(indices), and every index must be in [0, n)",
)
EMPTY = (ValueError, "indptr must have length n + 1 (got empty array)")
LENGTHS = (ValueError, "indices and weights must have the same length")
LAST_OFFSET = (ValueError, "indptr[-1] must equal len(indices)")
#: The function's own message for a negative, NaN (or, for BMSSP, infinite) weight.
WEIGHT = "weight"
VARIANT_NAMES = ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast", "hybrid:0:2"]
UNKNOWN = (
    ValueError,
    'unknown bmssp variant "nope"; known: ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]',
)


def out_of_range(source, n):
    return IndexError, f"source {source} is out of range for graph with {n} vertices"


def raw(indptr, indices, weights):
    return np.array(indptr, dtype=np.int64), np.array(indices, dtype=np.int32), np.array(weights, dtype=np.float64)


def small(w01=1.0, w02=4.0, w12=2.0):
    """0 -> 1, 0 -> 2, 1 -> 2; vertex 3 isolated."""
    return raw([0, 2, 3, 3, 3], [1, 2, 2], [w01, w02, w12])


class Function:
    """A function under test: how to call it, its family in the fault table, its weight message."""

    def __init__(self, call, families, weight, single):
        self.call = call  # call(graph, sources): sources as a list of ints
        self.families = families  # keys of a fault's expectations, most specific first
        self.weight = weight
        self.single = single  # takes one source, so runs only the faults with one


D_WEIGHT = "negative or NaN edge weight encountered; Dijkstra requires weights >= 0"
B_WEIGHT = "edge weight must be finite and >= 0"
M_WEIGHT = "negative or NaN edge weight encountered; weights must be >= 0"


def _ids(sources):
    return np.array(sources, dtype=np.int64)


FUNCTIONS = {
    "dijkstra": Function(lambda g, s: native.dijkstra(*g, s[0]), ["dijkstra"], D_WEIGHT, True),
    "bmssp": Function(lambda g, s: native.bmssp(*g, s[0]), ["bmssp"], B_WEIGHT, True),
    "bmssp_instrumented": Function(lambda g, s: native.bmssp_instrumented(*g, s[0]), ["bmssp"], B_WEIGHT, True),
    **{
        f"bmssp_variant {name}": Function(
            lambda g, s, name=name: native.bmssp_variant(*g, s[0], name), ["bmssp"], B_WEIGHT, True
        )
        for name in VARIANT_NAMES
    },
    # The name is resolved after the graph's checks and before its weights are read.
    "bmssp_variant nope": Function(lambda g, s: native.bmssp_variant(*g, s[0], "nope"), ["nope", "bmssp"], None, True),
    **{
        f"{module.__name__}.{name}": Function(
            lambda g, s, f=getattr(module, name): f(*g, _ids(s)), [name], M_WEIGHT, False
        )
        for module in (native, quorvandelix)
        for name in ("dijkstra_multisource", "bmssp_multisource")
    },
    # Row by row: bmssp_multisource's checks, then the sources, then the name, then each row's.
    **{
        f"variant_multisource {name}": Function(
            lambda g, s, name=name: variant_multisource(*g, _ids(s), name),
            ["nope", "bmssp_multisource"] if name == "nope" else ["bmssp_multisource"],
            B_WEIGHT,
            False,
        )
        for name in ("tuned", "notransform", "nope")
    },
}

# name: (graph, sources, expectations). The expectations map a family to an
# (exception, message), WEIGHT, or None for success; "*" is every other family.
FAULTS = {
    # shape and source
    "empty indptr": (raw([], [], []), [0], {"*": EMPTY}),
    "empty indptr, lengths differ, bad source": (raw([], [0], []), [-5], {"*": EMPTY}),
    "no vertices": (raw([0], [], []), [0], {"*": out_of_range(0, 0)}),
    "negative source": (raw([0] * 6, [], []), [-1], {"*": out_of_range(-1, 5)}),
    "source = n": (raw([0] * 6, [], []), [5], {"*": out_of_range(5, 5)}),
    "smallest int64 source": (raw([0] * 6, [], []), [-(2**63)], {"*": out_of_range(-(2**63), 5)}),
    "bad source after a good one": (small(), [0, 4], {"*": out_of_range(4, 4)}),
    "first bad source in order": (small(), [1, 2, -3, 7, -1], {"*": out_of_range(-3, 4)}),
    "bad source before bad weights": (small(w01=-1.0), [0, 4], {"*": out_of_range(4, 4)}),
    "lengths differ, bad source": (
        raw([0, 9], [0, 0, 0], [1.0]), [1],
        {"*": out_of_range(1, 1), "dijkstra_multisource": LENGTHS, "bmssp_multisource": LENGTHS},
    ),
    "lengths differ": (raw([0, 2], [0, 0, 0], [1.0, 1.0]), [0], {"*": LENGTHS}),
    "lengths differ, last offset wrong": (raw([0, 3], [0, 0, 0], [1.0, 1.0]), [0], {"*": LENGTHS}),
    "last offset wrong": (raw([0, 2], [0, 0, 0], [1.0, 1.0, 1.0]), [0], {"*": LAST_OFFSET}),
    "last offset wrong, bad source": (
        raw([0, 2], [0, 0, 0], [1.0, 1.0, 1.0]), [9],
        {"*": out_of_range(9, 1), "dijkstra_multisource": LAST_OFFSET, "bmssp_multisource": LAST_OFFSET},
    ),
    # structure
    "first offset not 0": (raw([1, 1], [0], [1.0]), [0], {"*": MALFORMED}),
    "first offset not 0, NaN weight": (raw([1, 1], [0], [NAN]), [0], {"*": MALFORMED}),
    "decreasing offsets": (raw([0, 2, 1, 2], [0, 1], [1.0, 1.0]), [0], {"*": MALFORMED}),
    "decreasing offsets, bad source": (
        raw([0, 2, 1, 2], [1, 2], [1.0, 1.0]), [7],
        {"*": out_of_range(7, 3), "bmssp_multisource": MALFORMED},
    ),
    "offset above m": (raw([0, 3, 2], [0, 1], [1.0, 1.0]), [0], {"*": MALFORMED}),
    "head = n": (raw([0, 1, 2], [0, 2], [1.0, 1.0]), [0], {"*": MALFORMED}),
    "negative head": (raw([0, 1, 1], [-1], [1.0]), [0], {"*": MALFORMED}),
    "offsets before any edge": (raw([0, 2, 1, 2], [0, 1], [-1.0, 1.0]), [0], {"*": MALFORMED}),
    "bad head behind a NaN weight": (raw([0, 4, 4], [0, 2, 0, 0], [1.0, 1.0, 1.0, NAN]), [0], {"*": MALFORMED}),
    # Dijkstra reads each edge's weight before its head; the others check every head first.
    "bad weight on edge 0, bad head on edge 1": (
        raw([0, 2, 2], [1, 5], [-1.0, 1.0]), [0], {"*": MALFORMED, "dijkstra": WEIGHT, "dijkstra_multisource": WEIGHT},
    ),
    "bad weight on edge 0, head = n on edge 1": (
        raw([0, 2, 2], [1, 2], [-1.0, 1.0]), [0], {"*": MALFORMED, "dijkstra": WEIGHT, "dijkstra_multisource": WEIGHT},
    ),
    "bad head on edge 1, bad weight on edge 1": (
        raw([0, 2, 2], [0, 5], [1.0, -1.0]), [0], {"*": MALFORMED, "dijkstra": WEIGHT, "dijkstra_multisource": WEIGHT},
    ),
    "bad structure, bad source": (
        raw([0, 2, 2], [1, 5], [-1.0, 1.0]), [2], {"*": out_of_range(2, 2), "bmssp_multisource": MALFORMED},
    ),
    # weights (the name of an unknown variant comes first)
    "negative weight": (raw([0, 1, 2], [0, 1], [1.0, -1.0]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "negative weight on a later row": (small(w12=-1.0), [0, 1, 2], {"*": WEIGHT, "nope": UNKNOWN}),
    "NaN weight": (raw([0, 1, 2], [0, 1], [NAN, 1.0]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "NaN weight, unreachable": (small(w02=NAN), [3], {"*": WEIGHT, "nope": UNKNOWN}),
    "weight -inf": (raw([0, 1, 1], [1], [-INF]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "weight -inf, unreachable": (raw([0, 0, 1], [0], [-INF]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "weight -1e-300": (raw([0, 1, 1], [1], [-1e-300]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "weight -5e-324": (raw([0, 1, 1], [1], [-5e-324]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "negative weight, unreachable": (raw([0, 0, 1], [0], [-1.0]), [0], {"*": WEIGHT, "nope": UNKNOWN}),
    "weight +inf": (
        raw([0, 1, 1], [1], [INF]), [0],
        {"*": WEIGHT, "dijkstra": None, "dijkstra_multisource": None, "nope": UNKNOWN},
    ),
    "weight -0.0": (small(w01=-0.0), [0], {"*": None, "nope": UNKNOWN}),
    # no sources: no row runs, but the structure (and a variant's name) is still checked
    "no sources": (small(), [], {"*": None, "nope": UNKNOWN}),
    "decreasing offsets, no sources": (
        raw([0, 2, 1, 2], [1, 2], [1.0, 1.0]), [], {"*": None, "bmssp_multisource": MALFORMED},
    ),
    "head = n, no sources": (raw([0, 1, 2], [1, 2], [1.0, 1.0]), [], {"*": None, "bmssp_multisource": MALFORMED}),
}


def expected(function, fault):
    expectations = FAULTS[fault][2]
    for family in function.families:
        if family in expectations:
            return expectations[family]
    return expectations["*"]


CASES = [
    pytest.param(function, fault, id=f"{fault} / {function}")
    for fault, (_, sources, _) in FAULTS.items()
    for function in FUNCTIONS
    if len(sources) == 1 or not FUNCTIONS[function].single
]


@pytest.mark.parametrize("function, fault", CASES)
def test_the_first_fault_is_reported(function, fault):
    under_test = FUNCTIONS[function]
    graph, sources, _ = FAULTS[fault]
    outcome = expected(under_test, fault)
    if outcome is None:
        result = under_test.call(graph, sources)
        assert all(np.asarray(part).size >= len(sources) for part in result)
        return
    exception, message = (ValueError, under_test.weight) if outcome == WEIGHT else outcome
    with pytest.raises(exception) as info:
        under_test.call(graph, sources)
    assert type(info.value) is exception and str(info.value) == message
