"""The module built against NumPy 2 also runs under NumPy 1.x (it loads the API lazily)."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import quorvandelix

VENV = Path(__file__).resolve().parent.parent / "build" / "numpy1-venv"

SCRIPT = textwrap.dedent(
    """
    import numpy as np
    assert np.__version__.startswith("1."), np.__version__
    import quorvandelix as qv
    indptr = np.array([0, 2, 3, 3], dtype=np.int64)
    indices = np.array([1, 2, 2], dtype=np.int32)
    weights = np.array([1.0, 5.0, 1.0])
    for run in (qv.dijkstra, qv.bmssp):
        d, p = run(indptr, indices, weights, 0)
        assert d.tolist() == [0.0, 1.0, 2.0] and p.tolist() == [-1, 0, 1], (d, p)
        assert d.dtype == np.float64 and p.dtype == np.int32 and not d.flags.owndata
    try:
        qv.dijkstra(indptr.astype(np.int32), indices, weights, 0)
    except TypeError as error:
        assert str(error).startswith("argument 'indptr': 'ndarray' object cannot be converted to ")
    else:
        raise AssertionError("int32 indptr accepted")
    print("ok")
    """
)


def numpy1_python():
    python = VENV / "bin" / "python"
    if not python.exists():
        subprocess.run([sys.executable, "-m", "venv", str(VENV)], check=True)
    probe = subprocess.run([str(python), "-c", "import numpy"], capture_output=True)
    if probe.returncode != 0:
        install = subprocess.run(
            [str(python), "-m", "pip", "install", "-q", "numpy>=1.21,<2"], capture_output=True, text=True
        )
        if install.returncode != 0:
            pytest.skip("NumPy 1.x could not be installed: " + install.stderr.strip()[-300:])
    return python


def test_runs_under_numpy_1(tmp_path):
    python = numpy1_python()
    package = Path(quorvandelix.__file__).parent
    shutil.copytree(package, tmp_path / "quorvandelix")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    result = subprocess.run([str(python), "-c", SCRIPT], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
