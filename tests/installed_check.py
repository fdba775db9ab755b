"""Checks an installed quorvandelix the way a user meets it, from outside the source tree.

Run by the interpreter under test, which needs only NumPy besides the package::

    python tests/installed_check.py

It checks that the package comes from site-packages, that the libraries bundled in a
repaired wheel are the ones the extension resolves and loads, every public function of
the package on a small graph, and both command-line entry points. It prints "ok" and
exits 0 when every check passes; the first failure ends it with a traceback.
Written for every CPython the wheel supports (3.9 on) and NumPy 1.x and 2.x.
"""

import importlib.metadata
import os
import re
import subprocess
import sys
import sysconfig
import tempfile

import numpy as np

import quorvandelix as qv
from quorvandelix import _quorvandelix as native

#: The libraries the repaired wheel carries in ``quorvandelix.libs``.
BUNDLED = ("libmimalloc", "libtbb")
#: What the extension may take from the system: the libraries every manylinux system has.
SYSTEM = {"libstdc++.so.6", "libgcc_s.so.1", "libm.so.6", "libc.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1"}

# 0 -> 1 (1), 0 -> 2 (5), 1 -> 2 (1); vertex 3 has no arcs.
INDPTR = np.array([0, 2, 3, 3, 3], dtype=np.int64)
INDICES = np.array([1, 2, 2], dtype=np.int32)
WEIGHTS = np.array([1.0, 5.0, 1.0])
DISTANCES = [0.0, 1.0, 2.0, float("inf")]
PREDECESSORS = [-1, 0, 1, -1]
FROM_1 = ([float("inf"), 0.0, 1.0, float("inf")], [-1, -1, 1, -1])


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_row(distances, predecessors, expected=(DISTANCES, PREDECESSORS)):
    check(distances.dtype == np.float64 and predecessors.dtype == np.int32, (distances.dtype, predecessors.dtype))
    check((distances.tolist(), predecessors.tolist()) == tuple(expected), (distances, predecessors))


def check_location():
    package_dir = os.path.dirname(os.path.realpath(qv.__file__))
    site_dirs = {os.path.realpath(sysconfig.get_path(name)) for name in ("purelib", "platlib")}
    check(os.path.dirname(package_dir) in site_dirs, f"imported from {package_dir}, not from {site_dirs}")
    version = importlib.metadata.version("quorvandelix")
    check(version == qv.__version__, f"installed distribution {version}, package says {qv.__version__}")
    return package_dir


def bundled_name(path):
    base = os.path.basename(path)
    return next((name for name in BUNDLED if base.startswith(name + "-") or base.startswith(name + ".")), None)


def check_bundled_libraries(package_dir):
    """mimalloc and oneTBB resolve, by RPATH, to the copies in quorvandelix.libs and are loaded from there."""
    libs_dir = os.path.join(os.path.dirname(package_dir), "quorvandelix.libs")
    check(os.path.isdir(libs_dir), f"{libs_dir} is missing: not a repaired wheel")
    extension = os.path.realpath(native.__file__)

    dynamic = subprocess.run(["readelf", "-d", extension], capture_output=True, text=True, check=True).stdout
    paths = re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[(.*)\]", dynamic)
    check(paths == ["$ORIGIN/../quorvandelix.libs"], f"RPATH/RUNPATH of {extension}: {paths}")

    ldd = subprocess.run(["ldd", extension], capture_output=True, text=True, check=True).stdout
    check("not found" not in ldd, ldd)
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", ldd, re.M))
    from_system = {lib for lib, path in resolved.items() if os.path.dirname(os.path.realpath(path)) != libs_dir}
    check(from_system <= SYSTEM, f"taken from the system: {from_system - SYSTEM}")
    for name in BUNDLED:
        found = {lib: path for lib, path in resolved.items() if bundled_name(lib) == name}
        check(len(found) == 1, f"ldd shows {found or 'no'} {name}:\n{ldd}")
        (path,) = found.values()
        check(os.path.dirname(os.path.realpath(path)) == libs_dir, f"{name} resolves to {path}, not into {libs_dir}")

    with open("/proc/self/maps", encoding="utf-8") as maps:
        mapped = {line.split()[-1] for line in maps if "/" in line}
    for name in BUNDLED:
        copies = {os.path.realpath(path) for path in mapped if bundled_name(path) == name}
        check(len(copies) == 1 and os.path.dirname(copies.pop()) == libs_dir, f"{name} loaded from {copies}")


def check_functions():
    """Every name the package exports, each on the small graph."""
    sources = np.array([0, 1], dtype=np.int64)

    def rows(distances, predecessors):
        check(distances.shape == (2, 4) and predecessors.shape == (2, 4), (distances.shape, predecessors.shape))
        check_row(distances[0], predecessors[0])
        check_row(distances[1], predecessors[1], FROM_1)

    def instrumented():
        distances, predecessors, order, order_distances = qv.bmssp_instrumented(INDPTR, INDICES, WEIGHTS, 0, seed=7)
        check_row(distances, predecessors)
        # The log holds vertices of the constant-degree transform, settled in distance order.
        check(order.dtype == np.int64 and order.shape == order_distances.shape and order[0] == 0, order)
        check(order_distances[0] == 0.0 and np.all(np.diff(order_distances) >= 0), order_distances)

    def single(distances, predecessors):
        check_row(distances, predecessors)
        check(not distances.flags.owndata, "distances copied instead of handed over")

    def int32_indptr_is_refused():
        try:
            qv.dijkstra(INDPTR.astype(np.int32), INDICES, WEIGHTS, 0)
        except TypeError as error:
            check(str(error).startswith("argument 'indptr': 'ndarray' object cannot be converted to "), error)
        else:
            raise AssertionError("int32 indptr accepted")

    def internal_error():
        check(issubclass(qv.InternalError, BaseException) and qv.InternalError.__module__.startswith("quorvandelix"), "")

    graph = (INDPTR, INDICES, WEIGHTS)
    checks = {
        "dijkstra": lambda: (single(*qv.dijkstra(*graph, 0)), int32_indptr_is_refused()),
        "bmssp": lambda: single(*qv.bmssp(*graph, 0, seed=7)),
        "bmssp_instrumented": instrumented,
        "bmssp_variant": lambda: check_row(*qv.bmssp_variant(*graph, 0, "tuned", seed=7)),
        "dijkstra_multisource": lambda: rows(*qv.dijkstra_multisource(*graph, sources)),
        "bmssp_multisource": lambda: rows(*qv.bmssp_multisource(*graph, sources, seed=7)),
        "dijkstra_search": lambda: rows(*qv.dijkstra_search(*graph, sources)),
        "dijkstra_nearest": lambda: check(
            [a.tolist() for a in qv.dijkstra_nearest(*graph, sources)]
            == [[0.0, 0.0, 1.0, float("inf")], [-1, -1, 1, -1], [0, 1, 1, -1]],
            "",
        ),
        "shortest_paths": lambda: (
            check_row(*qv.shortest_paths(graph, 0)),
            rows(*qv.shortest_paths(graph, [0, 1], method="bmssp")),
        ),
        "reconstruct_path": lambda: check(qv.reconstruct_path(np.array(PREDECESSORS, np.int32), 2).tolist() == [0, 1, 2], ""),
        "reconstruct_paths": lambda: check(
            [p.tolist() for p in qv.reconstruct_paths(np.array(PREDECESSORS, np.int32), [2, 3])] == [[0, 1, 2], []], ""
        ),
        "InternalError": internal_error,
        "__version__": lambda: check(re.fullmatch(r"\d+\.\d+\.\d+\S*", qv.__version__) is not None, qv.__version__),
    }
    check(set(checks) == set(qv.__all__), f"exported but unchecked: {set(qv.__all__) - set(checks)}")
    for name in qv.__all__:
        checks[name]()


def run(command, cwd):
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd, timeout=300)
    check(result.returncode == 0 and result.stderr == "", f"{command}: exit {result.returncode}\n{result.stderr}")
    return result.stdout


def check_command_line(workdir):
    script = os.path.join(sysconfig.get_path("scripts"), "quorvandelix")
    expected = f"quorvandelix {qv.__version__}\n"
    for command in ([script, "--version"], [sys.executable, "-m", "quorvandelix", "--version"]):
        output = run(command, workdir)
        check(output == expected, f"{command} printed {output!r}")

    graph_file = os.path.join(workdir, "small.gr")
    with open(graph_file, "w", encoding="ascii") as handle:
        handle.write("p sp 4 3\na 1 2 1\na 1 3 5\na 2 3 1\n")
    result_file = os.path.join(workdir, "result.npz")
    output = run([script, graph_file, "--sources", "0,1", "--output", result_file], workdir)
    check("vertices: 4" in output and f"saved: {result_file}" in output, output)
    with np.load(result_file) as saved:
        check(saved["distances"].tolist() == [DISTANCES, FROM_1[0]], saved["distances"])
    output = run([script, "--grid", "20", "30", "--algorithm", "bmssp"], workdir)
    check("reachable: 600 of 600" in output, output)


def check_readers(workdir):
    """Malformed lines are refused on every NumPy: 1.23 to 1.26 parse "1.5" in an integer
    column as 1 with only a DeprecationWarning, and NumPy before 1.23 parses text more
    leniently still."""
    from quorvandelix.readers import GraphFormatError, read_graph

    mtx = "%%MatrixMarket matrix coordinate real general\n3 3 1\n"
    files = {
        "ids.gr": ("p sp 3 2\na 1.5 2 1\na 2 3 1\n", "line 2: vertex id '1.5' is not an integer"),
        "ids.mtx": (mtx + "1 2.5 1\n", "line 3: index '2.5'"),
        "columns.gr": ("p sp 3 1\na 1 2 3 4\n", "line 2: an arc line needs 'a U V W'"),
        "columns.mtx": (mtx + "1 2\n", "line 3: expected an entry 'I J VALUE'"),
        "separator.gr": ("p sp 30 1\na 1_0 2 1\n", "line 2: vertex id '1_0' is not an integer"),
        "hex.gr": ("p sp 3 1\na 1 2 0x1p3\n", "line 2: weight '0x1p3' is not a number"),
        "huge.gr": ("p sp 3 1\na 1 9223372036854775808 1\n", "line 2: vertex id 9223372036854775808 is outside 1..3"),
    }
    for name, (text, message) in files.items():
        path = os.path.join(workdir, name)
        with open(path, "w", encoding="ascii") as handle:
            handle.write(text)
        try:
            arrays = read_graph(path)
        except GraphFormatError as error:
            check(message in str(error), error)
        else:
            raise AssertionError(f"{name} read as {arrays}")


def check_wide_ids():
    """uint64 ids beyond int64 are out of range on every NumPy: before 1.23, comparing a
    uint64 with an int went through float64, and 2**63 passed for 2**63 - 1."""
    wide = np.array([2**63], dtype=np.uint64)
    graph = (INDPTR, INDICES, WEIGHTS)
    for call, message in (
        (lambda: qv.shortest_paths(graph, wide), "source 9223372036854775808 is out of range"),
        (lambda: qv.shortest_paths(graph, 0, targets=wide), "target 9223372036854775808 is out of range"),
        (lambda: qv.shortest_paths((INDPTR.astype(np.uint64) + wide, INDICES, WEIGHTS), 0), "must fit in int64"),
    ):
        try:
            call()
        except (IndexError, ValueError) as error:
            check(message in str(error), error)
        else:
            raise AssertionError(f"no error, expected {message!r}")


def main():
    package_dir = check_location()
    check_bundled_libraries(package_dir)
    check_functions()
    check_wide_ids()
    with tempfile.TemporaryDirectory() as workdir:
        check_command_line(workdir)
        check_readers(workdir)
    print("ok")


if __name__ == "__main__":
    main()
