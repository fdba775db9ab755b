"""A caller that writes into the input arrays during a call breaks the contract and
may get wrong numbers, but never memory corruption: the search re-reads the arrays
with the interpreter lock released, so every read of them must stay in bounds.
Each case runs in a child process, so that a crash fails the test instead of pytest."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import sys, threading, time
    import numpy as np
    from quorvandelix import _quorvandelix as native
    from quorvandelix.graphs import grid_graph, random_graph

    target, graph_name = sys.argv[1], sys.argv[2]
    graph = grid_graph(300, 300, seed=1) if graph_name == "grid" else random_graph(100_000, 8, seed=1)
    indptr, indices, weights = (np.array(a) for a in graph)
    sources = np.arange(2, dtype=np.int64)
    rng = np.random.default_rng(0)
    done = threading.Event()

    def scribble():
        # A few thousand heads far outside [0, n), offsets outside [0, m],
        # negative, NaN and huge weights, sources outside [0, n), for a moment
        # at random times; then the valid values back, so that most calls get
        # past validation and meet the writes during the search.
        arrays = (indptr, indices, weights, sources)
        bad = {
            0: lambda size: rng.integers(-2**40, 2**40, size),
            1: lambda size: rng.integers(-2**31, 2**31, size, dtype=np.int64).astype(np.int32),
            2: lambda size: rng.choice([-1.0, np.nan, 1e300, 0.0, 5e-324, 3.0], size),
            3: lambda size: rng.integers(-2**62, 2**62, size),
        }
        while not done.is_set():
            time.sleep(rng.random() * 0.01)
            which = int(rng.integers(0, 4))
            array = arrays[which]
            positions = rng.integers(1 if which == 0 else 0, array.size - (which == 0), 2000)
            saved = array[positions].copy()
            array[positions] = bad[which](positions.size)
            time.sleep(0.0005)
            array[positions] = saved

    writer = threading.Thread(target=scribble)
    writer.start()
    calls = errors = 0
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        try:
            if target == "dijkstra":
                native.dijkstra(indptr, indices, weights, 0)
            else:
                native.dijkstra_multisource(indptr, indices, weights, sources)
        except (ValueError, IndexError):
            errors += 1
        calls += 1
    done.set()
    writer.join()
    print("calls", calls, "refused", errors)
    """
)


@pytest.mark.parametrize("graph", ["grid", "random"])
@pytest.mark.parametrize("target", ["dijkstra", "dijkstra_multisource"])
def test_writes_into_the_inputs_during_a_call_never_corrupt_memory(target, graph):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, target, graph], capture_output=True, text=True, timeout=120
    )
    assert child.returncode == 0, child.stderr[-2000:]
    calls = int(child.stdout.split()[1])
    refused = int(child.stdout.split()[3])
    assert calls > refused  # some calls got past validation into the writes
