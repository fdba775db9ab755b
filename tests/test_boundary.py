"""The native module's boundary: binding, conversion, checks and result arrays."""

import inspect
import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import quorvandelix
from quorvandelix import _quorvandelix as native

from conftest import csr

FUNCTIONS = [
    "dijkstra",
    "bmssp",
    "bmssp_instrumented",
    "bmssp_variant",
    "dijkstra_multisource",
    "bmssp_multisource",
    "dijkstra_search",
]

I64, I32, F64 = np.int64, np.int32, np.float64


def small():
    """0 -> 1 (1.0), 0 -> 2 (4.0), 1 -> 2 (2.0); vertex 3 isolated."""
    return csr(4, [(0, 1, 1.0), (0, 2, 4.0), (1, 2, 2.0)])


def test_module_attributes():
    assert native.__doc__ == "The native extension module `quorvandelix._quorvandelix`."
    assert set(native.__all__) == set(FUNCTIONS)
    assert all(hasattr(native, name) for name in FUNCTIONS)
    assert str(inspect.signature(native.dijkstra)) == "(indptr, indices, weights, source)"
    assert native.dijkstra.__doc__ == "Compute single-source shortest paths with Dijkstra's algorithm."
    assert native.InternalError.__bases__ == (BaseException,)


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_second_initialisation_is_refused():
    result = run_python(
        """
        import sys
        import quorvandelix._quorvandelix
        del sys.modules["quorvandelix._quorvandelix"]
        try:
            import quorvandelix._quorvandelix
        except ImportError as error:
            print("ImportError:", error)
        """
    )
    assert result.returncode == 0, result.stderr
    assert "ImportError:" in result.stdout and "once per interpreter process" in result.stdout


def test_import_before_numpy_keeps_the_process_allocator():
    # The module must not replace malloc/new for libraries loaded after it.
    result = run_python(
        """
        import quorvandelix
        import numpy as np
        import scipy.sparse
        a = scipy.sparse.random(200, 200, density=0.1, format="csr", random_state=1)
        d, p = quorvandelix.dijkstra(a.indptr.astype(np.int64), a.indices.astype(np.int32), a.data, 0)
        print(len(d))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "200"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (3, {}, "dijkstra() missing 1 required positional argument: 'source'"),
        (2, {}, "dijkstra() missing 2 required positional arguments: 'weights' and 'source'"),
        (1, {}, "dijkstra() missing 3 required positional arguments: 'indices', 'weights', and 'source'"),
        (0, {"source": 0}, "dijkstra() missing 3 required positional arguments: 'indptr', 'indices', and 'weights'"),
        (5, {}, "dijkstra() takes 4 positional arguments but 5 were given"),
        (4, {"source": 0}, "dijkstra() got multiple values for argument 'source'"),
        (4, {"seed": 0}, "dijkstra() got an unexpected keyword argument 'seed'"),
    ],
)
def test_binding_errors(args, kwargs, message):
    positional = list(small()) + [0, 0]
    with pytest.raises(TypeError) as info:
        native.dijkstra(*positional[:args], **kwargs)
    assert str(info.value) == message


def test_keywords_bind_like_positions():
    indptr, indices, weights = small()
    expected = native.dijkstra(indptr, indices, weights, 0)
    for result in (
        native.dijkstra(indptr=indptr, indices=indices, weights=weights, source=0),
        native.dijkstra(indptr, indices, source=0, weights=weights),
    ):
        np.testing.assert_array_equal(result[0], expected[0])
        np.testing.assert_array_equal(result[1], expected[1])


def replace(position, value):
    args = list(small()) + [0]
    args[position] = value
    return args


BAD = "cannot be converted to "


@pytest.mark.parametrize(
    "args, exception, prefix",
    [
        (replace(1, np.array([1, 2, 2], dtype=np.int64)), TypeError, "argument 'indices': 'ndarray' object " + BAD),
        (replace(2, [1.0, 4.0, 2.0]), TypeError, "argument 'weights': 'list' object " + BAD),
        (replace(0, np.zeros((5, 1), dtype=I64)), TypeError, "argument 'indptr': 'ndarray' object " + BAD),
        (replace(0, np.array([0, 2, 3, 3, 3], dtype=I32)), TypeError, "argument 'indptr': 'ndarray' object " + BAD),
        (replace(0, np.array([0, 2, 3, 3, 3], dtype=">i8")), TypeError, "argument 'indptr': 'ndarray' object " + BAD),
        (replace(2, np.ones(3, dtype=np.float32)), TypeError, "argument 'weights': 'ndarray' object " + BAD),
        (replace(0, None), TypeError, "argument 'indptr': 'NoneType' object " + BAD),
        (replace(3, 2.0), TypeError, "argument 'source': "),
        (replace(3, None), TypeError, "argument 'source': "),
        (replace(3, "0"), TypeError, "argument 'source': "),
        (replace(3, 2**63), OverflowError, ""),
        (replace(3, -(2**63) - 1), OverflowError, ""),
        # the first bad argument in positional order is the one reported
        (replace(1, None)[:2] + [None, 0], TypeError, "argument 'indices': 'NoneType' object " + BAD),
        # conversion of every argument comes before the contiguity check
        (replace(2, np.ones(6)[::2])[:3] + [1.5], TypeError, "argument 'source': "),
    ],
)
def test_conversion_errors(args, exception, prefix):
    with pytest.raises(exception) as info:
        native.dijkstra(*args)
    assert type(info.value) is exception
    assert str(info.value).startswith(prefix)


@pytest.mark.parametrize("source", [np.int64(0), np.int32(0), np.uint8(0), False, 0])
def test_integer_like_sources_are_accepted(source):
    d, _ = native.dijkstra(*small(), source)
    assert d[0] == 0.0


def test_type_name_in_message():
    with pytest.raises(TypeError) as info:
        native.dijkstra(*replace(2, (1.0, 4.0, 2.0)))
    message = str(info.value)
    assert message.startswith("argument 'weights': 'tuple' object cannot be converted to '")
    assert message.endswith("'")


@pytest.mark.parametrize(
    "position, array",
    [
        (2, np.array([1.0, 0, 4.0, 0, 2.0, 0])[::2]),
        (1, np.array([2, 2, 1], dtype=I32)[::-1]),
        (0, np.array([0, 0, 2, 0, 3, 0, 3, 0, 3], dtype=I64)[::2]),
    ],
)
def test_non_contiguous_arrays(position, array):
    with pytest.raises(TypeError) as info:
        native.dijkstra(*replace(position, array))
    assert str(info.value) == "The given array is not contiguous"


def test_contiguity_is_checked_before_shape():
    args = [np.array([], dtype=I64), np.zeros(4, dtype=I32)[::2], np.zeros(2), 0]
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        native.dijkstra(*args)


def misaligned(array):
    """A contiguous copy of `array` one byte off its type's alignment."""
    raw = np.zeros(array.nbytes + 1, dtype=np.uint8)
    copy = raw[1:].view(array.dtype)
    copy[...] = array
    assert copy.flags.c_contiguous and not copy.flags.aligned
    return copy


def call_arguments(name):
    """The arguments of a valid call of `name` on small(), arrays first."""
    arrays = list(small())
    if name.endswith("multisource") or name == "dijkstra_search":
        return arrays + [np.array([0, 1], dtype=I64)]
    return arrays + [0] + (["tuned"] if name == "bmssp_variant" else [])


ARRAY_PARAMETERS = ["indptr-int64", "indices-int32", "weights-float64", "sources-int64"]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_more_vertices_than_int32_ids_are_refused_before_any_is_read(name, tmp_path):
    # 2**31 vertices: 16 GiB of indptr in a sparse file, none of it read
    indptr = np.memmap(tmp_path / "indptr", dtype=I64, mode="w+", shape=(2**31 + 1,))
    args = [indptr, np.zeros(0, dtype=I32), np.zeros(0)] + call_arguments(name)[3:]
    with pytest.raises(ValueError) as info:
        getattr(native, name)(*args)
    assert str(info.value) == "graph with 2147483648 vertices is too large; at most 2147483647 vertices are supported"


@pytest.mark.parametrize(
    "name, position",
    [(name, position) for name in FUNCTIONS for position in range(4 if isinstance(call_arguments(name)[3], np.ndarray) else 3)],
    ids=lambda value: ARRAY_PARAMETERS[value] if isinstance(value, int) else value,
)
def test_misaligned_arrays_are_refused(name, position):
    args = call_arguments(name)
    args[position] = misaligned(args[position])
    with pytest.raises(TypeError) as info:
        getattr(native, name)(*args)
    assert str(info.value) == "The given array is not aligned"


def test_contiguity_is_checked_before_alignment_and_in_parameter_order():
    indptr, indices, weights = small()
    with pytest.raises(TypeError, match="^The given array is not aligned$"):
        native.dijkstra(misaligned(indptr), indices[::-1], weights, 0)
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        native.dijkstra(indptr, np.repeat(indices, 2)[::2], misaligned(weights), 0)


def test_shortest_paths_copies_misaligned_arrays_once():
    graph = small()
    expected = native.dijkstra(*graph, 0)
    got = quorvandelix.shortest_paths(tuple(misaligned(a) for a in graph), 0)
    for a, b in zip(got, expected):
        np.testing.assert_array_equal(a, b)
    rows = quorvandelix.shortest_paths(tuple(misaligned(a) for a in graph), misaligned(np.array([0, 0], dtype=I64)))
    np.testing.assert_array_equal(rows[0], [expected[0], expected[0]])


def test_fortran_ordered_and_read_only_inputs_are_accepted():
    indptr, indices, weights = small()
    for array in (indptr, indices, weights):
        array.flags.writeable = False
    before = [a.copy() for a in (indptr, indices, weights)]
    d, p = native.dijkstra(np.asfortranarray(indptr), indices, weights, 0)
    np.testing.assert_array_equal(d, [0.0, 1.0, 3.0, np.inf])
    for a, b in zip((indptr, indices, weights), before):
        np.testing.assert_array_equal(a, b)


def test_result_arrays():
    d, p = native.dijkstra(*small(), 0)
    assert (d.dtype, p.dtype) == (np.float64, np.int32)
    assert d.shape == p.shape == (4,)
    for a in (d, p):
        assert a.flags.c_contiguous and a.flags.writeable and not a.flags.owndata
        assert a.base is not None
    view = d[1:]
    del d
    np.testing.assert_array_equal(view, [1.0, 3.0, np.inf])
    view[:] = -7.0
    d2, p2 = native.dijkstra(*small(), 0)
    np.testing.assert_array_equal(d2, [0.0, 1.0, 3.0, np.inf])
    np.testing.assert_array_equal(p2, [-1, 0, 1, -1])


def test_threads_share_nothing():
    rng = np.random.default_rng(5)
    from conftest import random_csr

    graph = random_csr(rng, 20000, 100000)
    expected = native.dijkstra(*graph, 0)
    results = [None] * 4

    def work(i):
        results[i] = native.dijkstra(*graph, 0)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for d, p in results:
        np.testing.assert_array_equal(d, expected[0])
        np.testing.assert_array_equal(p, expected[1])


def _grid():
    from quorvandelix.graphs import grid_graph

    return grid_graph(200, 200, seed=2)


SOURCES = np.array([0, 20100, 39999], dtype=I64)
LONG_CALLS = {
    "dijkstra": lambda g: native.dijkstra(*g, 0),
    "bmssp": lambda g: native.bmssp(*g, 0),
    "bmssp_instrumented": lambda g: native.bmssp_instrumented(*g, 0),
    "bmssp_variant": lambda g: native.bmssp_variant(*g, 0, "simpleq"),
    "dijkstra_multisource": lambda g: native.dijkstra_multisource(*g, SOURCES),
    "bmssp_multisource": lambda g: native.bmssp_multisource(*g, SOURCES),
    "dijkstra_search": lambda g: native.dijkstra_search(*g, SOURCES, None, SOURCES[-1:]),
    "dijkstra_search min_only": lambda g: native.dijkstra_search(*g, SOURCES, None, None, True),
}


def other_thread_steps_during(call, wanted=50, rounds=400):
    """How many steps a second Python thread takes while ``call()`` runs, repeating the
    call until it has taken ``wanted`` (or ``rounds`` calls were made).

    The switch interval is set so long that the interpreter never takes the lock from
    a thread: the other thread, which gives the lock up between its steps, can run only
    while this thread has released it, which during ``call()`` only the call itself does."""
    inside, stop, steps, turned = [False], [False], [0], [False]

    def other():
        while not stop[0]:
            turned[0] = True
            if inside[0]:
                steps[0] += 1
            os.sched_yield()  # releases the lock

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=other)
    thread.start()
    sys.setswitchinterval(1000.0)
    try:
        # Once the other thread has taken the lock again, no wait under the old interval is left.
        turned[0] = False
        while not turned[0]:
            time.sleep(0.001)
        for _ in range(rounds):
            inside[0] = True
            call()
            inside[0] = False
            if steps[0] >= wanted:
                break
    finally:
        sys.setswitchinterval(interval)
        stop[0] = True
        thread.join()
    return steps[0]


DESCENDING = list(range(300000, 0, -1))


@pytest.mark.parametrize("call", [lambda: sum(range(20000)), lambda: sorted(DESCENDING)], ids=["Python", "C"])
def test_a_call_that_keeps_the_interpreter_lock_lets_no_other_thread_run(call):
    # The control for the test below: these hold the lock throughout.
    assert other_thread_steps_during(call, rounds=20) == 0


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_the_interpreter_lock_is_released_during_the_search(name):
    graph = _grid()
    assert other_thread_steps_during(lambda: LONG_CALLS[name](graph)) >= 50


def test_package_reexports():
    assert quorvandelix.dijkstra is native.dijkstra
    assert isinstance(quorvandelix.__version__, str)


def rss_mib():
    with open("/proc/self/status") as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def test_no_reference_or_memory_leaks_on_any_path():
    rng = np.random.default_rng(9)
    from conftest import random_csr

    indptr, indices, weights = random_csr(rng, 50_000, 200_000)
    bad_weights = weights.copy()
    bad_weights[-1] = -1.0
    calls = [
        lambda: native.dijkstra(indptr, indices, weights, 0),
        lambda: native.dijkstra(indptr, indices, bad_weights, 0),
        lambda: native.dijkstra(indptr, indices, weights, 50_000),
        lambda: native.dijkstra(indptr, indices, weights[::2], 0),
        lambda: native.dijkstra(indptr, indices, weights, 1.5),
    ]
    small = random_csr(rng, 300, 1200)
    small_bad = (small[0], small[1], -small[2])
    sources = np.array([0, 1, 2], dtype=np.int64)
    calls += [
        lambda: native.bmssp_instrumented(*small, 0, 3),
        lambda: native.bmssp(*small_bad, 0),
        lambda: native.bmssp_variant(*small, 0, "fast"),
        lambda: native.bmssp_variant(*small, 0, "no such variant"),
        lambda: native.dijkstra_multisource(*small, sources),
        lambda: native.bmssp_multisource(*small_bad, sources),
        lambda: native.dijkstra_multisource(*small, sources - 5),
        lambda: native.dijkstra_search(indptr, indices, weights, sources, 3.0, sources[1:]),
        lambda: native.dijkstra_search(indptr, indices, weights, sources, None, None, True),
        lambda: native.dijkstra_search(indptr, indices, bad_weights, sources, None, None, True),
        lambda: native.dijkstra_search(*small, sources, -1.0),
        lambda: native.dijkstra_search(*small, sources, None, sources + 300),
    ]
    held = (indptr, indices, weights, bad_weights, *small, small_bad[2], sources)
    before = [sys.getrefcount(a) for a in held]

    def sweep():
        for call in calls:
            try:
                call()
            except (TypeError, ValueError, IndexError):
                pass

    for _ in range(5):
        sweep()
    start = rss_mib()
    for _ in range(100):
        sweep()
    assert [sys.getrefcount(a) for a in held] == before
    # each successful call returns 0.6 MB; a leak of results or scratch would add ~60 MB
    assert rss_mib() - start < 20


def test_python_allocation_failures_raise_memory_error():
    # Each Python allocation a call makes fails in turn, the first NumPy lookup's
    # included (the child's first call); every failure must be MemoryError.
    _testcapi = pytest.importorskip("_testcapi")
    assert hasattr(_testcapi, "set_nomemory")
    code = textwrap.dedent(
        """
        import collections, _testcapi
        import numpy as np
        from quorvandelix import _quorvandelix as native
        g = (np.array([0, 1, 1]), np.array([1], dtype=np.int32), np.array([1.0]))
        s = np.array([0, 1])
        calls = {
            "dijkstra": lambda: native.dijkstra(*g, 0),
            "bmssp": lambda: native.bmssp(*g, 0),
            "bmssp_instrumented": lambda: native.bmssp_instrumented(*g, 0),
            "bmssp_variant": lambda: native.bmssp_variant(*g, 0, "tuned"),
            "dijkstra_multisource": lambda: native.dijkstra_multisource(*g, s),
            "bmssp_multisource": lambda: native.bmssp_multisource(*g, s),
            "dijkstra_search": lambda: native.dijkstra_search(*g, s, None, None, True),
        }
        outcomes = collections.Counter()
        for name, call in calls.items():
            for start in range(80):
                _testcapi.set_nomemory(start, start + 1)
                try:
                    call()
                    outcome = "ok"
                except BaseException as exc:
                    outcome = type(exc).__name__
                finally:
                    _testcapi.remove_mem_hooks()
                outcomes[outcome] += 1
            call()  # and the module still works
        print(sorted(outcomes))
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout == "['MemoryError', 'ok']\n"
