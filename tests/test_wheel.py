"""The repaired wheel and the sdist in QV_WHEEL_DIR (dist/, which `make test` builds and
names), as users get them.

The wheel's metadata is compared with pyproject.toml, and the wheel is installed into
fresh virtual environments that hold only NumPy: under this CPython with NumPy 2.x and
1.x, under the lowest NumPy the package declares, and under every other CPython >= 3.9
found here (the one abi3 wheel serves them all). In each, tests/installed_check.py runs
from outside the source tree. The environments are kept under build/wheel-venvs and
reused: only the wheel is reinstalled when it changes.
"""

import email.parser
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

try:
    import tomllib
except ImportError:  # Python < 3.11
    import tomli as tomllib

ROOT = Path(__file__).resolve().parent.parent
CHECK_SCRIPT = Path(__file__).resolve().parent / "installed_check.py"
VENVS = ROOT / "build" / "wheel-venvs"
WHEEL_DIR = os.environ.get("QV_WHEEL_DIR")
NO_SECOND_CPYTHON = (
    "no second CPython >= 3.9 with venv found (looked for pyenv versions and python3.N on PATH): "
    "Debian 12 packages only python3.11 and PyPI has no CPython builds"
)

pytestmark = pytest.mark.skipif(
    not WHEEL_DIR, reason="QV_WHEEL_DIR names the folder with the repaired wheel and sdist (`make test` sets it)"
)


@pytest.fixture(scope="module")
def pyproject():
    with open(ROOT / "pyproject.toml", "rb") as handle:
        return tomllib.load(handle)


def only_file(pattern):
    found = glob.glob(os.path.join(WHEEL_DIR, pattern))
    assert len(found) == 1, f"{pattern} in {WHEEL_DIR}: {found}"
    return Path(found[0])


@pytest.fixture(scope="module")
def wheel():
    return only_file("quorvandelix-*.whl")


@pytest.fixture(scope="module")
def sdist():
    return only_file("quorvandelix-*.tar.gz")


def source_version():
    text = (ROOT / "src" / "quorvandelix" / "__init__.py").read_text(encoding="utf-8")
    (version,) = re.findall(r'^__version__ = "([^"]+)"$', text, re.M)
    return version


def wheel_text(wheel, name):
    with zipfile.ZipFile(wheel) as archive:
        (info,) = [n for n in archive.namelist() if re.fullmatch(r"quorvandelix-[^/]+\.dist-info/" + name, n)]
        return archive.read(info).decode("utf-8")


def test_metadata_is_what_pyproject_says(wheel, pyproject):
    project = pyproject["project"]
    metadata = email.parser.Parser().parsestr(wheel_text(wheel, "METADATA"))
    assert metadata["Name"] == project["name"]
    assert metadata["Version"] == source_version()
    assert metadata["Requires-Python"] == project["requires-python"]
    assert metadata.get_all("Requires-Dist") == project["dependencies"]
    assert metadata["License-Expression"] == project["license"]
    assert metadata.get_all("License-File") == project["license-files"] == ["LICENSE"]
    assert wheel_text(wheel, "licenses/LICENSE") == (ROOT / "LICENSE").read_text(encoding="utf-8")
    assert "MIT License" in wheel_text(wheel, "licenses/LICENSE")
    assert metadata.get_all("Classifier") == project["classifiers"]
    assert "Typing :: Typed" in project["classifiers"]
    urls = dict(url.split(", ", 1) for url in metadata.get_all("Project-URL"))
    assert urls == project["urls"]

    scripts = wheel_text(wheel, "entry_points.txt")
    section = re.search(r"^\[console_scripts\]\n((?:.+\n?)*)", scripts, re.M).group(1)
    entries = dict(line.split(" = ") for line in section.split("\n") if line.strip())
    assert entries == project["scripts"] == {"quorvandelix": "quorvandelix.cli:main"}


def test_wheel_is_one_abi3_manylinux_wheel_with_its_libraries(wheel):
    tags = email.parser.Parser().parsestr(wheel_text(wheel, "WHEEL"))
    assert tags["Root-Is-Purelib"] == "false"
    (tag,) = tags.get_all("Tag")
    assert re.fullmatch(r"cp39-abi3-manylinux_2_\d+_x86_64", tag), tag
    assert wheel.name == f"quorvandelix-{source_version()}-{tag}.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    bundled = sorted(re.sub(r"-[0-9a-f]{8}\..*", "", n.split("/")[1]) for n in names if n.startswith("quorvandelix.libs/") and not n.endswith("/"))
    assert bundled == ["libmimalloc", "libtbb"]
    extensions = [n for n in names if n.endswith(".so")]
    assert extensions == ["quorvandelix/_quorvandelix.abi3.so"]
    for typed in ("quorvandelix/py.typed", "quorvandelix/_quorvandelix.pyi"):
        assert typed in names
    assert not [n for n in names if n.startswith(("tests/", "bench/", "src/"))]


def test_sdist_holds_every_tracked_file(sdist):
    if shutil.which("git") is None or not (ROOT / ".git").exists():
        pytest.skip("not a git checkout")
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
    tracked = {name for name in listed.decode().split("\0") if name and (ROOT / name).exists()}
    with tarfile.open(sdist) as archive:
        top = f"quorvandelix-{source_version()}/"
        members = {m.name[len(top):] for m in archive.getmembers() if m.isfile() and m.name.startswith(top)}
    assert tracked - members == set()
    assert "PKG-INFO" in members


def probe(python):
    """(major, minor) of a CPython with venv and ensurepip, or None."""
    code = (
        "import sys, platform, sysconfig, venv, ensurepip;"
        "print(platform.python_implementation(), *sys.version_info[:2], bool(sysconfig.get_config_var('Py_GIL_DISABLED')))"
    )
    try:
        result = subprocess.run([python, "-I", "-c", code], capture_output=True, text=True, timeout=30)
    except OSError:
        return None
    fields = result.stdout.split()
    if result.returncode != 0 or len(fields) != 4 or fields[0] != "CPython" or fields[3] != "False":
        return None
    return int(fields[1]), int(fields[2])


def other_cpythons():
    """One interpreter per CPython minor version >= 3.9 other than this one, oldest first."""
    if not WHEEL_DIR:
        return []
    pyenv = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates = {}  # (major, minor) named by the path -> paths to try
    for python in glob.glob(os.path.join(pyenv, "versions", "*", "bin", "python3")):
        named = re.match(r"(\d+)\.(\d+)\.\d+$", Path(python).parent.parent.name)
        if named:
            candidates.setdefault((int(named[1]), int(named[2])), []).append(python)
    for minor in range(9, 20):
        candidates.setdefault((3, minor), []).append(shutil.which(f"python3.{minor}"))
    found = []
    for version in sorted(candidates):
        if version < (3, 9) or version == sys.version_info[:2]:
            continue
        python = next((p for p in filter(None, candidates[version]) if probe(p) == version), None)
        if python:
            found.append((version, python))
    return found


def declared_numpy_floor(pyproject):
    (numpy,) = [d for d in pyproject["project"]["dependencies"] if d.startswith("numpy")]
    (floor,) = re.findall(r"^numpy>=([\d.]+)$", numpy)
    return floor


def numpy_floor_python():
    """The oldest CPython here (the lowest NumPy supports only older ones)."""
    others = other_cpythons()
    if others and others[0][0] < sys.version_info[:2]:
        return others[0][1]
    return sys.executable


def run(command, **kwargs):
    away = {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE", "VIRTUAL_ENV"}
    env = {k: v for k, v in os.environ.items() if k not in away}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=600, **kwargs)


def venv_with_wheel(base_python, numpy_requirement, wheel, name):
    """A virtual environment of base_python holding numpy_requirement and the wheel, reused
    from earlier runs when its interpreter and NumPy requirement are the same."""
    venv = VENVS / name
    python = venv / "bin" / "python"
    recipe = f"{os.path.realpath(base_python)}\n{numpy_requirement}\n"
    recipe_file, wheel_file = venv / "recipe.txt", venv / "wheel.sha256"
    if not python.exists() or not recipe_file.exists() or recipe_file.read_text() != recipe:
        shutil.rmtree(venv, ignore_errors=True)
        created = run([base_python, "-m", "venv", str(venv)])
        assert created.returncode == 0, created.stderr
        numpy = run([str(python), "-m", "pip", "install", "-q", "--only-binary=:all:", numpy_requirement])
        if numpy.returncode != 0:
            shutil.rmtree(venv, ignore_errors=True)
            # Skipped only when PyPI answered with other versions: no index at all is a fault.
            reachable = "(from versions: none)" not in numpy.stderr
            assert reachable and "No matching distribution found" in numpy.stderr, numpy.stderr
            pytest.skip(f"PyPI has no {numpy_requirement} wheel for {base_python}")
        recipe_file.write_text(recipe)
    digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
    if not wheel_file.exists() or wheel_file.read_text() != digest:
        installed = run([str(python), "-m", "pip", "install", "-q", "--force-reinstall", "--no-deps", str(wheel)])
        assert installed.returncode == 0, installed.stderr
        satisfied = run([str(python), "-m", "pip", "check"])
        assert satisfied.returncode == 0, satisfied.stdout + satisfied.stderr
        wheel_file.write_text(digest)
    return python


LIST_DISTRIBUTIONS = (
    "import importlib.metadata as m, json;"
    "print(json.dumps({d.metadata['Name'].lower(): d.version for d in m.distributions()}))"
)


def check_installed(python, tmp_path, numpy_major):
    listed = run([str(python), "-I", "-c", LIST_DISTRIBUTIONS], cwd=tmp_path)
    assert listed.returncode == 0, listed.stderr
    packages = json.loads(listed.stdout)
    assert set(packages) - {"pip", "setuptools"} == {"numpy", "quorvandelix"}
    assert packages["numpy"].split(".")[0] == str(numpy_major), packages["numpy"]
    result = run([str(python), str(CHECK_SCRIPT)], cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout == "ok\n"
    return packages


@pytest.mark.parametrize("numpy_requirement, numpy_major", [("numpy>=2", 2), ("numpy<2", 1)])
def test_installs_and_runs_under_numpy_2_and_1(wheel, tmp_path, numpy_requirement, numpy_major):
    name = f"cp{sys.version_info[0]}{sys.version_info[1]}-numpy{numpy_major}"
    python = venv_with_wheel(sys.executable, numpy_requirement, wheel, name)
    check_installed(python, tmp_path, numpy_major)


def test_installs_and_runs_under_the_lowest_declared_numpy(wheel, tmp_path, pyproject):
    floor = declared_numpy_floor(pyproject)
    python = venv_with_wheel(numpy_floor_python(), f"numpy=={floor}.*", wheel, "numpy-floor")
    packages = check_installed(python, tmp_path, floor.split(".")[0])
    assert packages["numpy"].startswith(floor + ".")


OTHER_CPYTHONS = [pytest.param(v, python, id="cp%d%d" % v) for v, python in other_cpythons()]


@pytest.mark.parametrize(
    "version, python",
    OTHER_CPYTHONS or [pytest.param(None, None, marks=pytest.mark.skip(reason=NO_SECOND_CPYTHON))],
)
def test_same_wheel_under_another_cpython(wheel, tmp_path, version, python):
    python = venv_with_wheel(python, "numpy", wheel, "cp%d%d-numpy" % version)
    major = run([str(python), "-c", "import numpy; print(numpy.__version__.split('.')[0])"]).stdout.strip()
    check_installed(python, tmp_path, major)
