"""Running out of memory raises MemoryError with the size asked for, wherever the
allocation fails, and leaves the module working. Each case runs in a child process
whose address space is capped just above what it holds before the call."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(
    os.environ.get("QV_SANITIZED") == "1",
    reason="AddressSanitizer reserves terabytes of address space: no address-space cap leaves it room",
)

PRELUDE = textwrap.dedent(
    """
    import resource
    import numpy as np
    import quorvandelix as qv
    from quorvandelix import _quorvandelix as native
    from quorvandelix.graphs import grid_graph

    MB = 1 << 20
    tiny = (np.array([0, 1, 1], dtype=np.int64), np.array([1], dtype=np.int32), np.array([1.0]))
    native.dijkstra_multisource(*tiny, np.array([0, 1]))  # the pool's threads exist from here on

    def cap(extra):
        size = next(line for line in open("/proc/self/status") if line.startswith("VmSize"))
        resource.setrlimit(resource.RLIMIT_AS, (int(size.split()[1]) * 1024 + extra, resource.RLIM_INFINITY))

    def uncap():
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    def one_edge_per_row(n, m):
        # n vertices, m arcs 0 -> 1
        indptr = np.full(n + 1, m, dtype=np.int64)
        indptr[0] = 0
        return indptr, np.ones(m, dtype=np.int32), np.ones(m)
    """
)

# name, code that builds the arguments and calls cap(), the call
CASES = [
    # the result arrays, allocated with the interpreter lock held
    ("dijkstra outputs", "g = one_edge_per_row(20_000_000, 0); cap(100 * MB)", "native.dijkstra(*g, 0)"),
    # the heap of m + 1 entries, allocated inside the search
    ("dijkstra heap", "g = one_edge_per_row(2, 5_000_000); cap(16 * MB)", "native.dijkstra(*g, 0)"),
    # the owned copy of the graph, with the lock held
    ("bmssp graph copy", "g = grid_graph(1000, 1000, seed=0); cap(40 * MB)", "native.bmssp(*g, 0)"),
    # the constant-degree transform and the run, with the lock released
    ("bmssp transform", "g = grid_graph(1000, 1000, seed=0); cap(120 * MB)", "native.bmssp(*g, 0)"),
    ("bmssp_instrumented", "g = grid_graph(1000, 1000, seed=0); cap(120 * MB)",
     "native.bmssp_instrumented(*g, 0)"),
    ("bmssp_variant tuned", "g = grid_graph(1000, 1000, seed=0); cap(120 * MB)",
     "native.bmssp_variant(*g, 0, 'tuned')"),
    # rows on the pool's worker threads, each failing on its own heap
    ("dijkstra_multisource rows", "g = one_edge_per_row(1000, 5_000_000); cap(40 * MB)",
     "native.dijkstra_multisource(*g, np.arange(8, dtype=np.int64))"),
    ("bmssp_multisource rows", "g = grid_graph(1000, 1000, seed=0); cap(150 * MB)",
     "native.bmssp_multisource(*g, np.arange(2, dtype=np.int64))"),
    # no room left at all: a thread's first exception must find its data already made
    ("dijkstra_multisource rows, no headroom", "g = one_edge_per_row(1000, 5_000_000); cap(0)",
     "native.dijkstra_multisource(*g, np.arange(8, dtype=np.int64))"),
    # k * n * 12 bytes of outputs checked against the limit before allocating
    ("dijkstra_multisource outputs", "g = grid_graph(1000, 1000, seed=0); cap(64 * MB)",
     "native.dijkstra_multisource(*g, np.zeros(100_000, dtype=np.int64))"),
    ("bmssp_multisource outputs", "g = grid_graph(1000, 1000, seed=0); cap(64 * MB)",
     "native.bmssp_multisource(*g, np.zeros(100_000, dtype=np.int64))"),
]


def run_child(code: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("setup, call", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_out_of_memory_raises_memory_error_and_the_module_keeps_working(setup, call):
    code = PRELUDE + textwrap.dedent(
        f"""
        {setup}
        try:
            {call}
        except MemoryError as exc:
            print("MemoryError:", exc)
        else:
            print("no MemoryError")
        uncap()
        print("after:", native.dijkstra(*tiny, 0)[0].tolist(), native.bmssp(*tiny, 0)[0].tolist(),
              native.dijkstra_multisource(*tiny, np.array([1]))[0].tolist())
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    lines = child.stdout.splitlines()
    assert re.fullmatch(r"MemoryError: out of memory: cannot allocate \d+ bytes", lines[0]), child.stdout
    assert lines[1] == "after: [0.0, 1.0] [0.0, 1.0] [inf, 0.0]"


def test_repeated_multisource_calls_under_the_limit_keep_the_process():
    # Every pool thread that joins a call needs a worker, which may fail to allocate:
    # call after call, each must end in its rows or in MemoryError, never in a crash.
    code = PRELUDE + textwrap.dedent(
        """
        from quorvandelix.graphs import random_graph
        g = random_graph(100_000, 8, seed=3)
        native.dijkstra_multisource(*g, np.arange(4, dtype=np.int64))
        cap(150 * MB)
        for call in [native.dijkstra_multisource, native.bmssp_multisource] * 10:
            try:
                call(*g, np.arange(16, dtype=np.int64))
            except MemoryError:
                pass
        uncap()
        print("after:", native.dijkstra(*tiny, 0)[0].tolist(), native.bmssp(*tiny, 0)[0].tolist(),
              native.dijkstra_multisource(*tiny, np.array([1]))[0].tolist())
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == ["after: [0.0, 1.0] [0.0, 1.0] [inf, 0.0]"]


# The PRELUDE without its multi-source call: no pool yet.
NO_POOL = PRELUDE.replace("native.dijkstra_multisource(*tiny, np.array([0, 1]))", "native.dijkstra(*tiny, 0)")


def test_a_helper_thread_first_throwing_with_no_room_left():
    # The search runs on a kept helper thread, made by the first call, that has
    # never thrown; its first exception comes when no memory is left.
    code = NO_POOL + textwrap.dedent(
        """
        from quorvandelix.graphs import random_graph
        g = random_graph(1_000_000, 5, seed=1)
        qv.dijkstra_nearest(*tiny, np.array([0]))
        cap(0)
        try:
            qv.dijkstra_nearest(*g, np.arange(8, dtype=np.int64))
        except MemoryError as exc:
            print("MemoryError:", exc)
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    assert re.fullmatch(r"MemoryError: out of memory: cannot allocate \d+ bytes\n", child.stdout), child.stdout


@pytest.mark.parametrize("headroom", [0, 1 << 19, 1 << 20, 8 << 20])
def test_a_pool_that_fails_to_start_starts_at_the_next_call(headroom):
    # The pool's first start runs under the cap, where making its arena or its
    # threads fails: MemoryError, and the next call, with the cap lifted, starts it.
    code = NO_POOL + textwrap.dedent(
        f"""
        g = one_edge_per_row(1000, 1000)
        cap({headroom})
        try:
            native.dijkstra_multisource(*g, np.array([0, 1]))
        except MemoryError as exc:
            print("MemoryError")
        else:
            print("no MemoryError")
        uncap()
        print("after:", native.dijkstra_multisource(*tiny, np.array([1]))[0].tolist())
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == ["MemoryError", "after: [inf, 0.0]"]


def test_pool_threads_outlive_idle_time():
    # The cases above cap the address space after the pool's first call: a thread
    # made under the cap could fail to start, which oneTBB answers by ending the
    # process. So the threads of that first call must still be there after an idle
    # spell longer than oneTBB's own, a second, before it ends idle threads.
    code = PRELUDE + textwrap.dedent(
        """
        import os, time
        before = len(os.listdir("/proc/self/task"))
        time.sleep(2.5)
        print(before, len(os.listdir("/proc/self/task")))
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    before, after = child.stdout.split()
    assert after == before


def test_multisource_outputs_are_checked_against_the_limit_before_allocating():
    code = PRELUDE + textwrap.dedent(
        """
        g = one_edge_per_row(20_000_000, 0)
        cap(100 * MB)
        for k in (10**6, 1000):
            try:
                native.dijkstra_multisource(*g, np.zeros(k, dtype=np.int64))
            except MemoryError as exc:
                print(exc)
        """
    )
    child = run_child(code)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [
        "out of memory: cannot allocate 240000000000000 bytes",  # 10^6 rows: above the address space
        "out of memory: cannot allocate 240000000000 bytes",  # 1000 rows: above the cap
    ]


def test_cli_reports_out_of_memory_and_exits_1():
    code = textwrap.dedent(
        """
        import resource, sys
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
        from quorvandelix.cli import main
        sys.exit(main(["--random-sources", "100000"]))
        """
    )
    child = run_child(code)
    assert child.returncode == 1, child.stderr
    assert child.stderr == "quorvandelix: error: out of memory: cannot allocate 1200000000000 bytes\n"
