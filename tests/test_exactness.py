"""The one "matches dijkstra" property of the BMSSP family: every BMSSP entry
(bmssp, bmssp_instrumented, bmssp_multisource, every variant, hybrid forms and
forced parameters) returns dijkstra's distances bit for bit, and a shortest-path
tree, over weight families whose path sums tie, differ by one ulp, vanish into
larger sums or overflow to +inf, and over tiny graphs found by hypothesis. Every
result is computed twice: the second run must be identical.

QV_EXACTNESS_GRAPHS sets the random graphs per (algorithm, family) cell;
`make exactness` runs the long sweep."""

import os
import zlib

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorvandelix as qv

from conftest import assert_shortest_path_tree, csr
from weight_families import MILE, WEIGHT_FAMILIES, random_graph

GRAPHS = int(os.environ.get("QV_EXACTNESS_GRAPHS", "12"))


def _variant(name, k=0, t=0):
    return lambda g, s, seed: [qv.bmssp_variant(*g, s, name, seed, k, t)]


def _transformed_node_count(indptr, indices):
    n = len(indptr) - 1
    degree = np.diff(indptr) + np.bincount(indices, minlength=n)
    return int(np.maximum(degree, 1).sum())


def _instrumented(g, s, seed):
    d, p, ids, dhat = qv.bmssp_instrumented(*g, s, seed)
    assert len(ids) == len(dhat) == len(np.unique(ids))
    assert len(ids) == 0 or (ids.min() >= 0 and ids.max() < _transformed_node_count(*g[:2]))
    return [(d, p)]


def _multisource(g, s, seed):
    sources = [s, 0, s]
    d, p = qv.bmssp_multisource(*g, np.array(sources, dtype=np.int64), seed)
    return [(d[i], p[i]) for i in range(len(sources))]


ALGORITHMS = {
    "bmssp": lambda g, s, seed: [qv.bmssp(*g, s, seed)],
    "bmssp_instrumented": _instrumented,
    "bmssp_multisource": _multisource,
    **{name: _variant(name) for name in ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]},
    **{name: _variant(name) for name in ["hybrid:", "hybrid:1:2", "hybrid:0:1", "hybrid:2:3", "hybrid:-1:0",
                                         "hybrid:5:7", "hybrid:abc:xyz"]},
    "tuned k=3 t=2": _variant("tuned", 3, 2),
    "tuned k=6 t=1": _variant("tuned", 6, 1),
    "simpleq k=4 t=1": _variant("simpleq", 4, 1),
    "simpleq k=2 t=1": _variant("simpleq", 2, 1),
    "lazypiv k=1 t=3": _variant("lazypiv", 1, 3),
    "hybrid k=2 t=9": _variant("hybrid", 2, 9),
    "notransform k=max t=1": _variant("notransform", 2**64 - 1, 1),
    "fast k=1 t=max": _variant("fast", 1, 2**64 - 1),
}


def check_rows(algorithm, g, source, seed):
    """Runs ``algorithm`` twice and checks every row against dijkstra."""
    rows = ALGORITHMS[algorithm](g, source, seed)
    again = ALGORITHMS[algorithm](g, source, seed)
    sources = [source, 0, source] if algorithm == "bmssp_multisource" else [source]
    for s, (d, p), (d2, p2) in zip(sources, rows, again):
        expected, _ = qv.dijkstra(*g, s)
        np.testing.assert_array_equal(d, expected, err_msg=f"source {s}, seed {seed}")  # bit for bit, +inf included
        assert_shortest_path_tree(*g, s, d, p)
        np.testing.assert_array_equal(d2.view(np.uint64), d.view(np.uint64))
        np.testing.assert_array_equal(p2, p)


@pytest.mark.parametrize("family", list(WEIGHT_FAMILIES))
@pytest.mark.parametrize("algorithm", list(ALGORITHMS))
def test_matches_dijkstra_over_weight_families(algorithm, family):
    rng = np.random.default_rng(zlib.crc32(f"{algorithm}/{family}".encode()))
    for _ in range(GRAPHS):
        g = random_graph(rng, family)
        check_rows(algorithm, g, int(rng.integers(0, len(g[0]) - 1)), int(rng.integers(0, 2**63)))


@st.composite
def tiny_graphs(draw):
    """Up to 25 vertices and 60 arcs (self-loops and parallel arcs), weights among
    0.0, -0.0, small exact values and any float up to 1e6, and a source."""
    n = draw(st.integers(1, 25))
    m = draw(st.integers(0, 60))
    weight = st.one_of(st.sampled_from([0.0, -0.0, 1.0, 2.0, 0.5]), st.floats(0, 1e6))
    edges = [(draw(st.integers(0, n - 1)), draw(st.integers(0, n - 1)), draw(weight)) for _ in range(m)]
    return csr(n, edges), draw(st.integers(0, n - 1))


@settings(max_examples=600, deadline=None)
@given(st.sampled_from(list(ALGORITHMS)), tiny_graphs(), st.integers(0, 2**64 - 1))
def test_matches_dijkstra_on_tiny_graphs(algorithm, case, seed):
    graph, source = case
    check_rows(algorithm, graph, source, seed)


# Shrunk from a random graph with weights in tenths of a mile: the two paths into
# vertex 231 differ by one ulp, and bmssp used to leave 71 unreached.
NEAR_TIE_TENTHS = [
    (7, 54, 1), (8, 229, 1), (54, 198, 7), (54, 111, 3), (94, 234, 5), (111, 232, 11), (198, 204, 22),
    (198, 225, 2), (225, 8, 8), (226, 208, 3), (229, 43, 5), (229, 163, 3), (229, 94, 8), (230, 226, 9),
    (230, 231, 23), (231, 235, 21), (232, 230, 2), (234, 231, 8), (234, 233, 14), (235, 71, 10),
]
NEAR_TIE_DISTANCES = {
    7: 0.0, 8: 2896.8192, 43: 3862.4256, 54: 160.9344, 71: 11426.342400000001, 94: 4345.2288,
    111: 643.7376, 163: 3540.5568, 198: 1287.4752, 204: 4828.032, 208: 4667.097600000001, 225: 1609.344,
    226: 4184.294400000001, 229: 3057.7536, 230: 2735.8848000000003, 231: 6437.375999999999, 232: 2414.016,
    233: 7402.982399999999, 234: 5149.900799999999, 235: 9816.9984,
}


@pytest.mark.parametrize("algorithm", list(ALGORITHMS))
def test_shrunk_near_tie(algorithm):
    g = csr(236, [(u, v, (tenths / 10) * MILE) for u, v, tenths in NEAR_TIE_TENTHS])
    expected = np.full(236, np.inf)
    expected[list(NEAR_TIE_DISTANCES)] = list(NEAR_TIE_DISTANCES.values())
    ((d, p), *_) = ALGORITHMS[algorithm](g, 7, 0)
    np.testing.assert_array_equal(d, expected)
    assert_shortest_path_tree(*g, 7, d, p)


# 1.0 swallows 1e-20: vertex 9 is first reached at 1e-20 + 1.0 == 1.0 over 1 and
# 2, then 2 improves to 0.0 over seven zero-weight arcs and offers 9 the same
# distance over more hops. 9 keeps its record, whose link to 2 is tight by
# distance alone; forced parameters used to leave 11 and 12 unreached.
SWALLOWED = [(0, 1, 1e-20), (1, 2, 0.0), (0, 3, 0.0), (3, 4, 0.0), (4, 5, 0.0), (5, 6, 0.0), (6, 7, 0.0),
             (7, 8, 0.0), (8, 2, 0.0), (2, 9, 1.0), (9, 10, 0.0), (10, 11, 0.0), (11, 12, 0.0)]


@pytest.mark.parametrize("algorithm", list(ALGORITHMS))
def test_swallowed_weight(algorithm):
    g = csr(13, SWALLOWED)
    ((d, p), *_) = ALGORITHMS[algorithm](g, 0, 0)
    np.testing.assert_array_equal(d, [0.0, 1e-20, *[0.0] * 7, 1.0, 1.0, 1.0, 1.0])
    assert_shortest_path_tree(*g, 0, d, p)


# Arcs that add nothing to a distance, as zeros or lost to rounding: the shortest
# path into 4's first port leaves 4's block over 4 -> 1 and comes back over 1 -> 4,
# fewer hops than around the block, and walking back from that port alone linked
# 4 to 1 and 1 to 4.
REENTERED = [(0, 2), (1, 4), (2, 4), (4, 1), (4, 4)]


@pytest.mark.parametrize("weights", [[0.0] * 5, [1.0, 1e-300, 1e-300, 1e-300, 1e-300]], ids=["zeros", "lost"])
@pytest.mark.parametrize("algorithm", list(ALGORITHMS))
def test_predecessors_leaving_and_reentering_a_block_form_a_tree(algorithm, weights):
    g = csr(5, [(u, v, w) for (u, v), w in zip(REENTERED, weights)])
    ((d, p), *_) = ALGORITHMS[algorithm](g, 0, 0)
    np.testing.assert_array_equal(d, qv.dijkstra(*g, 0)[0])
    assert_shortest_path_tree(*g, 0, d, p)
    assert qv.reconstruct_path(p, 1).tolist() == [0, 2, 4, 1]


@pytest.mark.parametrize("algorithm", ["dijkstra", *ALGORITHMS])
def test_overflow_to_inf_has_no_predecessor(algorithm):
    g = csr(3, [(0, 1, 1e308), (1, 2, 1e308)])
    run = (lambda g, s, seed: [qv.dijkstra(*g, s)]) if algorithm == "dijkstra" else ALGORITHMS[algorithm]
    ((d, p), *_) = run(g, 0, 0)
    np.testing.assert_array_equal(d, [0.0, 1e308, np.inf])
    np.testing.assert_array_equal(p, [-1, 0, -1])
    assert len(qv.reconstruct_path(p, 2)) == 0
