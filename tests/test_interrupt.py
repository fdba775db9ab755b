"""Ctrl-C during a long multi-source run raises KeyboardInterrupt at the next row
boundary instead of after the whole run, and the thread pool keeps working."""

from __future__ import annotations

import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent(
    """
    import sys, time
    import numpy as np
    from quorvandelix import _quorvandelix as native
    from quorvandelix.graphs import grid_graph, random_graph

    name = sys.argv[1]
    if name == "bmssp_multisource":
        graph = grid_graph(60, 60, seed=3)
        run = lambda sources: native.bmssp_multisource(*graph, sources)
    else:
        graph = random_graph(200_000, 8, seed=3)
        run = lambda sources: native.dijkstra_multisource(*graph, sources)
    expected = run(np.arange(4, dtype=np.int64))
    start = time.monotonic()
    run(np.arange(1, dtype=np.int64))
    row = time.monotonic() - start  # one row, alone on the pool
    many = np.arange(int(30 / row), dtype=np.int64) % (len(graph[0]) - 1)  # about 30 s of rows
    print("ready", row, flush=True)
    try:
        run(many)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    again = run(np.arange(4, dtype=np.int64))
    same = all(np.array_equal(a, b) for a, b in zip(again, expected))
    print("again", "same" if same else "different", flush=True)
    """
)


@pytest.mark.parametrize("name", ["dijkstra_multisource", "bmssp_multisource"])
def test_sigint_stops_a_multisource_run_at_a_row_boundary(name):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        ready = child.stdout.readline().split()
        assert ready and ready[0] == "ready", child.stderr.read()
        row = float(ready[1])
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    lines = out.splitlines()
    assert lines[0].split()[0] == "interrupted", out + err
    latency = float(lines[0].split()[1]) - sent
    # the rows under way end (at most one row each), then the run stops within the 20 ms
    # poll; three seconds of slack for a machine loaded by other builds (without the
    # polling it takes the whole run, ~30 s)
    assert latency < row + 3.0, f"KeyboardInterrupt {latency:.3f} s after SIGINT, rows take {row:.3f} s"
    assert lines[1] == "again same"
    assert child.returncode == 0, err
