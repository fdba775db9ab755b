"""Weight families and random graphs for differential tests of every algorithm
against `dijkstra`. Continuous random weights almost never tie after rounding
and integer weights add up exactly; the other families make path sums that
collide, differ by one ulp, vanish into larger sums or overflow to +inf."""

import math

import numpy as np

MILE = 1609.344  # decimals times a factor with no exact binary form: near-ties


def powers_of_ten(exponents):
    """10.0 ** exponents, element by element through the C library's pow: numpy's
    vectorised power takes SIMD paths on some processors (AVX-512) that round
    differently in the last bit, which would make the inputs depend on the machine."""
    return np.array([math.pow(10.0, float(e)) for e in exponents], dtype=np.float64)


def _decimals(rng, m):
    return np.round(rng.choice(np.arange(1, 30) / 10, m), 2)


WEIGHT_FAMILIES = {
    "continuous": lambda rng, m: rng.random(m) * 10.0,
    "integer": lambda rng, m: rng.integers(0, 5, m).astype(np.float64),
    "few-decimals": _decimals,
    "near-ties": lambda rng, m: _decimals(rng, m) * MILE,
    "zeros": lambda rng, m: np.where(rng.random(m) < 0.4, 0.0, _decimals(rng, m) * MILE),
    "orders-apart": lambda rng, m: rng.choice([1e-9, 2e-9, 1e9, 1.5e9, 1e17], m),
    "full-range": lambda rng, m: powers_of_ten(rng.uniform(-300, 300, m)),
    "tiny-and-huge": lambda rng, m: rng.choice([1e-307, 3e-307, 1.0, 1e300, 7e299], m),
    "overflow": lambda rng, m: rng.choice([1e308, 1.7e308, 0.0, 1.0, 5e307], m),
}


def random_graph(rng, family, n=None, m=None):
    """A random multigraph in CSR form (self-loops and parallel edges allowed),
    with weights from `family`."""
    n = int(rng.integers(1, 400)) if n is None else n
    m = int(rng.integers(0, 4 * n + 1)) if m is None else m
    tails = np.sort(rng.integers(0, n, m))
    heads = rng.integers(0, n, m).astype(np.int32)
    indptr = np.zeros(n + 1, dtype=np.int64)
    np.add.at(indptr, tails + 1, 1)
    return np.cumsum(indptr), heads, WEIGHT_FAMILIES[family](rng, m).astype(np.float64)
