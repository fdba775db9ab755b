"""The examples in the docstrings and in the README run, and the type information
(stubs of the native module, py.typed) is installed and matches the module."""

import ast
import doctest
import inspect
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import quorvandelix
import quorvandelix.api
import quorvandelix.paths
from quorvandelix import _quorvandelix as native

PACKAGE_DIR = os.path.dirname(quorvandelix.__file__)
README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")


@pytest.mark.parametrize("module", [quorvandelix.api, quorvandelix.paths])
def test_docstring_examples_run(module):
    result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0
    assert result.failed == 0


def test_readme_migration_examples_run():
    with open(README, encoding="utf-8") as handle:
        text = handle.read()
    section = re.search(r"^## Coming from scipy / networkx\n(.*?)(?=^## )", text, re.S | re.M)
    assert section, "README section 'Coming from scipy / networkx' is missing"
    blocks = re.findall(r"```python\n(.*?)```", section.group(1), re.S)
    assert len(blocks) >= 2
    namespace = {}
    for block in blocks:  # later blocks use names from earlier ones
        exec(compile(block, README, "exec"), namespace)
    nodes = list(namespace["G"])
    assert namespace["path"][0] == nodes[0] and namespace["path"][-1] == 42


def stub_functions():
    with open(os.path.join(PACKAGE_DIR, "_quorvandelix.pyi"), encoding="utf-8") as handle:
        tree = ast.parse(handle.read())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_type_information_is_installed():
    assert os.path.isfile(os.path.join(PACKAGE_DIR, "py.typed"))
    assert os.path.isfile(os.path.join(PACKAGE_DIR, "_quorvandelix.pyi"))


def test_native_stub_matches_the_module():
    stubs = stub_functions()
    assert set(stubs) == set(native.__all__)
    for name, node in stubs.items():
        parameters = inspect.signature(getattr(native, name)).parameters.values()
        args = node.args
        assert [a.arg for a in args.args] == [p.name for p in parameters], name
        defaults = [ast.literal_eval(d) for d in args.defaults]
        assert defaults == [p.default for p in parameters if p.default is not inspect.Parameter.empty], name
        assert node.returns is not None, name


@pytest.mark.skipif(shutil.which("mypy", path=os.path.dirname(sys.executable)) is None, reason="mypy is not installed")
def test_type_checker_reads_the_annotations(tmp_path):
    source = textwrap.dedent(
        """
        from typing import Any, List, Tuple

        import numpy as np
        from numpy.typing import NDArray
        from typing_extensions import assert_type

        import quorvandelix as qv
        from quorvandelix import _quorvandelix as native

        graph = (np.zeros(2, np.int64), np.zeros(0, np.int32), np.zeros(0))
        dist, pred = qv.shortest_paths(graph, 0)
        assert_type(dist, NDArray[np.float64])
        assert_type(pred, NDArray[np.int32])
        assert_type(qv.shortest_paths(graph, [0, 1], return_predecessors=False), NDArray[np.float64])
        assert_type(
            native.bmssp_instrumented(*graph, 0),
            Tuple[NDArray[np.float64], NDArray[np.int32], NDArray[np.int64], NDArray[np.float64]],
        )
        assert_type(qv.reconstruct_path(pred, 1), NDArray[Any])
        assert_type(qv.reconstruct_path(pred, np.int64(1), source=np.int32(0)), NDArray[Any])
        assert_type(qv.reconstruct_paths(pred, [1]), List[NDArray[Any]])
        assert_type(qv.reconstruct_paths(pred, np.array([1]), source=np.int64(0)), List[NDArray[Any]])
        labelled: Any = None  # a networkx graph: its sources are node labels
        qv.shortest_paths(labelled, ["a", "b"], as_dict=True, return_predecessors=False)
        qv.shortest_paths(graph, [np.int64(0), np.int64(1)])
        import dask.array as da
        import quorvandelix.distributed as qd
        assert_type(qd.distances(graph, [0, 1]), da.Array)
        assert_type(qd.distances(graph, [0, 1], return_predecessors=True), Tuple[da.Array, da.Array])
        native.dijkstra(graph, 0)  # the stub's parameters reject this call
        """
    )
    (tmp_path / "use.py").write_text(source)
    bad_line = source.splitlines().index("native.dijkstra(graph, 0)  # the stub's parameters reject this call") + 1
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", os.devnull, "use.py"],
        cwd=tmp_path, capture_output=True, text=True,
    )
    errors = [line for line in result.stdout.splitlines() if ": error: " in line]
    # Only the bad call fails: every assert_type above holds.
    assert errors and all(line.startswith(f"use.py:{bad_line}: error: ") for line in errors), result.stdout + result.stderr
    assert 'Missing positional arguments "weights", "source" in call to "dijkstra"' in errors[0]
