"""bmssp_variant: the registry, the forcing rule, messages, and exact distances on
larger graphs and under forced parameters. The check order is in test_check_order.py,
the "matches dijkstra" property of every variant in test_exactness.py."""

import heapq
import inspect

import numpy as np
import pytest

import quorvandelix._quorvandelix as native
from quorvandelix import bmssp_variant, dijkstra

from conftest import assert_shortest_path_tree, csr, random_csr

INF = np.inf
WEIGHT = "edge weight must be finite and >= 0"
NAMES = ["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]
KNOWN = '["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]'
HYBRID_FORMS = ["hybrid:", "hybrid:1:0", "hybrid:0:1", "hybrid:2:3", "hybrid:-1:0", "hybrid:abc:xyz"]
U64 = 2**64 - 1


def test_table_row_signature_and_docstring():
    assert "bmssp_variant" in native.__all__
    assert str(inspect.signature(bmssp_variant)) == "(indptr, indices, weights, source, variant, seed=0, k=0, t=0)"
    assert bmssp_variant.__doc__ == (
        "Run a research variant of BMSSP (`src/variants/`); `variant` is the\n"
        'name after the "bmssp-" prefix (e.g. "notransform"). `k`/`t` > 0\n'
        "force the parameters (0 = the variant's default)."
    )


@pytest.mark.parametrize(
    "name, quoted",
    [
        ("foo", '"foo"'),
        ("Tuned", '"Tuned"'),
        (" tuned", '" tuned"'),
        ("bmssp-tuned", '"bmssp-tuned"'),
        ("", '""'),
        ('say "hi"\\', r'"say \"hi\"\\"'),
        ("tab\there\r\n\x00", r'"tab\there\r\n\0"'),
        ("\x07\x7f\u00a0\u200b\ufeff", r'"\u{7}\u{7f}\u{a0}\u{200b}\u{feff}"'),
        ("e\u0301", r'"e\u{301}"'),
        ("caf\u00e9 \u65e5\u672c \U0001F600", '"caf\u00e9 \u65e5\u672c \U0001F600"'),
        ("\U000E0001\U0010FFFF\ue000", r'"\u{e0001}\u{10ffff}\u{e000}"'),
    ],
)
def test_unknown_name_message(name, quoted):
    with pytest.raises(ValueError) as info:
        bmssp_variant(*csr(2, [(0, 1, 1.0)]), 0, name)
    assert str(info.value) == f"unknown bmssp variant {quoted}; known: {KNOWN}"


@pytest.mark.parametrize("name", ["hybrid:", "hybrid:\U0001F4A5", "hybrid::::", "hybrid:-99999999999:-1", "hybrid: 1"])
def test_hybrid_forms_are_never_unknown(name):
    d, p = bmssp_variant(*csr(3, [(0, 1, 1.0), (1, 2, 2.0)]), 0, name)
    np.testing.assert_array_equal(d, [0.0, 1.0, 3.0])
    np.testing.assert_array_equal(p, [-1, 0, 1])


class Text(str):
    pass


def test_variant_argument_conversion():
    g = csr(2, [(0, 1, 1.0)])
    with pytest.raises(TypeError) as info:
        bmssp_variant(*g, 0, b"tuned")
    assert str(info.value) == "argument 'variant': 'bytes' object cannot be converted to 'str'"
    with pytest.raises(TypeError, match="^argument 'variant': 'NoneType' object cannot be converted"):
        bmssp_variant(*g, 0, None)
    np.testing.assert_array_equal(bmssp_variant(*g, 0, Text("fast"))[0], [0.0, 1.0])
    np.testing.assert_array_equal(bmssp_variant(*g, variant="fast", source=0)[0], [0.0, 1.0])


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda g: bmssp_variant(*g, 0), TypeError,
         "bmssp_variant() missing 1 required positional argument: 'variant'"),
        (lambda g: bmssp_variant(*g, 0, "fast", 0, 0, 0, 0), TypeError,
         "bmssp_variant() takes from 5 to 8 positional arguments but 9 were given"),
        (lambda g: bmssp_variant(*g, 0, "fast", k=None), TypeError, "argument 'k': "),
        (lambda g: bmssp_variant(*g, 0, "fast", t=1.0), TypeError, "argument 't': "),
        (lambda g: bmssp_variant(*g, 0, "fast", k=-1), OverflowError, ""),
        (lambda g: bmssp_variant(*g, 0, "fast", t=2**64), OverflowError, ""),
        # conversions run in parameter order: source before variant, variant before seed
        (lambda g: bmssp_variant(*g, 1.5, 7), TypeError, "argument 'source': "),
        (lambda g: bmssp_variant(*g, 0, 7, seed=-1), TypeError, "argument 'variant': "),
        (lambda g: bmssp_variant(*g, 0, "nope", seed=-1), OverflowError, ""),
    ],
)
def test_argument_errors(call, exception, message):
    with pytest.raises(exception) as info:
        call(csr(2, [(0, 1, 1.0)]))
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("name", NAMES + HYBRID_FORMS)
def test_weights_and_small_graphs(name):
    with pytest.raises(ValueError, match=f"^{WEIGHT}$"):
        bmssp_variant(*csr(2, [(0, 1, INF)]), 0, name)
    d, p = bmssp_variant(*csr(1, []), 0, name)
    np.testing.assert_array_equal(d, [0.0])
    np.testing.assert_array_equal(p, [-1])
    d, p = bmssp_variant(*csr(4, [(0, 1, -0.0), (1, 1, 3.0), (1, 2, 1.0), (3, 0, 1.0)]), 0, name)
    np.testing.assert_array_equal(d, [0.0, 0.0, 1.0, INF])
    np.testing.assert_array_equal(p, [-1, 0, 1, -1])
    assert d.dtype == np.float64 and p.dtype == np.int32
    assert not np.signbit(d).any()


def check_against_dijkstra(graph, source, name, seed=0, k=0, t=0):
    d, p = bmssp_variant(*graph, source, name, seed, k, t)
    np.testing.assert_array_equal(d, dijkstra(*graph, source)[0])  # bit for bit, +inf included
    assert_shortest_path_tree(*graph, source, d, p)
    return d, p


@pytest.mark.parametrize("name", ["tuned", "simpleq", "lazypiv", "notransform", "hybrid:0:2"])
@pytest.mark.parametrize(
    "k, t",
    [(1, 1), (1, 2), (3, 2), (2, 9), (8, 12), (U64, U64), (U64, 1), (1, U64), (2**63, 65), (2**40, 90)],
)
def test_forced_parameters_keep_distances_exact(name, k, t):
    rng = np.random.default_rng(k % 1000 + t % 1000)
    graph = random_csr(rng, 700, 2800, zero_fraction=0.2, integer_weights=True)
    check_against_dijkstra(graph, 3, name, 5, k, t)


@pytest.mark.parametrize("name", ["tuned", "fast"])
def test_one_parameter_alone_is_ignored(name, rng):
    graph = random_csr(rng, 3000, 12000, integer_weights=True)
    default = bmssp_variant(*graph, 0, name, 1)
    for k, t in [(0, 0), (5, 0), (0, 3)]:
        d, p = bmssp_variant(*graph, 0, name, 1, k, t)
        np.testing.assert_array_equal(d, default[0])
        np.testing.assert_array_equal(p, default[1])


def engine_dijkstra(indptr, indices, weights, source):
    """Dijkstra with the engine's rules: entries ordered by (dist, hops, node), a
    candidate (dist, hops, tail) replaces a record it does not exceed."""
    n = len(indptr) - 1
    dist, hops, pred = [INF] * n, [2**31 - 1] * n, [-1] * n
    dist[source], hops[source] = 0.0, 0
    heap, settled = [(0.0, 0, source)], set()
    while heap:
        d, h, x = heapq.heappop(heap)
        if h != hops[x] or d != dist[x] or x in settled:
            continue
        settled.add(x)
        for e in range(indptr[x], indptr[x + 1]):
            v, cand = int(indices[e]), float(weights[e]) + d
            if (cand, h + 1, x) <= (dist[v], hops[v], pred[v]):
                dist[v], hops[v], pred[v] = cand, h + 1, x
                heapq.heappush(heap, (cand, h + 1, v))
    return np.array(dist), np.array(pred, dtype=np.int32)


@pytest.mark.parametrize("trial", range(8))
def test_fast_is_one_dijkstra_run_whatever_k_and_t(trial):
    rng = np.random.default_rng(100 + trial)
    n = int(rng.integers(2, 2000))
    graph = random_csr(rng, n, int(rng.integers(0, 5 * n)), zero_fraction=0.3, integer_weights=trial % 2 == 0)
    source = int(rng.integers(0, n))
    want_d, want_p = engine_dijkstra(*graph, source)
    for k, t in [(0, 0), (1, 1), (4, 3), (9, 20)]:
        d, p = bmssp_variant(*graph, source, "fast", trial, k, t)
        np.testing.assert_array_equal(d, want_d)
        np.testing.assert_array_equal(p, want_p)
    hybrid = [bmssp_variant(*graph, source, "hybrid", trial, k, t) for k, t in [(0, 0), (1, 1), (4, 3)]]
    for d, p in hybrid[1:]:
        np.testing.assert_array_equal(d, hybrid[0][0])
        np.testing.assert_array_equal(p, hybrid[0][1])


def test_larger_graphs(rng):
    graph = random_csr(rng, 20000, 80000, integer_weights=True)
    for name in NAMES:
        check_against_dijkstra(graph, 17, name, 3)
