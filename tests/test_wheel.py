"""The repaired wheel and the sdist in QV_WHEEL_DIR (dist/, which `make test` builds and
names), as users get them.

The wheel's metadata is compared with pyproject.toml, and the wheel is installed into
fresh virtual environments that hold only NumPy: this CPython with NumPy 2.x and 1.x,
the oldest other CPython >= 3.9 found here with the lowest NumPy the package declares,
and the newest with the newest NumPy (the one abi3 wheel serves them all). In each,
tests/installed_check.py runs from outside the source tree. The environments are kept
under build/wheel-venvs and reused: only the wheel is reinstalled when it changes.
"""

import base64
import email.parser
import glob
import hashlib
import importlib.metadata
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
from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet

try:
    import tomllib
except ImportError:  # Python < 3.11
    import tomli as tomllib

ROOT = Path(__file__).resolve().parent.parent
CHECK_SCRIPT = Path(__file__).resolve().parent / "installed_check.py"
VENVS = ROOT / "build" / "wheel-venvs"
WHEEL_DIR = os.environ.get("QV_WHEEL_DIR")
with open(ROOT / "pyproject.toml", "rb") as _handle:
    PROJECT = tomllib.load(_handle)["project"]
NO_SECOND_CPYTHON = (
    "no second CPython >= 3.9 with venv found (looked for pyenv versions and python3.N on PATH): "
    "Debian 12 packages only python3.11 and PyPI has no CPython builds"
)

pytestmark = pytest.mark.skipif(
    not WHEEL_DIR, reason="QV_WHEEL_DIR names the folder with the repaired wheel and sdist (`make test` sets it)"
)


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


def test_metadata_is_what_pyproject_says(wheel):
    project = PROJECT
    metadata = email.parser.Parser().parsestr(wheel_text(wheel, "METADATA"))
    assert metadata["Name"] == project["name"]
    assert metadata["Version"] == source_version()
    assert metadata["Requires-Python"] == project["requires-python"]
    extras = [
        f'{requirement}; extra == "{extra}"'
        for extra, requirements in project.get("optional-dependencies", {}).items()
        for requirement in requirements
    ]
    assert metadata.get_all("Requires-Dist") == project["dependencies"] + extras
    assert metadata.get_all("Provides-Extra") == list(project.get("optional-dependencies", {}))
    # The project's own licence, then the notices of the libraries the repair bundled.
    assert project["license-files"] == ["LICENSE"]
    assert metadata.get_all("License-File") == ["LICENSE", "bundled/mimalloc.txt", "bundled/oneTBB.txt"]
    assert metadata["License-Expression"] == f"{project['license']} AND Apache-2.0" == "MIT AND Apache-2.0"
    assert wheel_text(wheel, "licenses/LICENSE") == (ROOT / "LICENSE").read_text(encoding="utf-8")
    assert "MIT License" in wheel_text(wheel, "licenses/LICENSE")
    for name, notice in (("mimalloc", "Microsoft Corporation, Daan Leijen"), ("oneTBB", "Intel Corporation")):
        assert notice in wheel_text(wheel, f"licenses/bundled/{name}.txt")
    assert "Apache License" in wheel_text(wheel, "licenses/bundled/oneTBB.txt")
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
    debian = Path("/etc/debian_version")
    if debian.exists() and debian.read_text().startswith("12"):  # built here: glibc 2.34's tag, as the README says
        assert tag == "cp39-abi3-manylinux_2_34_x86_64", "a symbol needs a newer glibc or libstdc++ than the tag's"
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


def test_record_lists_every_file_with_its_hash(wheel):
    with zipfile.ZipFile(wheel) as archive:
        files = {n: archive.read(n) for n in archive.namelist() if not n.endswith("/")}
    (record,) = [n for n in files if n.endswith(".dist-info/RECORD")]
    rows = dict(line.split(",", 1) for line in files[record].decode("utf-8").splitlines())
    assert set(rows) == set(files)
    assert rows.pop(record) == ","
    for name, row in rows.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(files[name]).digest()).rstrip(b"=").decode()
        assert row == f"sha256={digest},{len(files[name])}", name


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
    """The oldest and the newest CPython >= 3.9 found here other than this one, as
    (version, interpreter) pairs: none, one, or two."""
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
    here = sys.version_info[:2]
    older = sorted(v for v in candidates if (3, 9) <= v < here)
    newer = sorted((v for v in candidates if v > here), reverse=True)
    found = []
    for versions in (older, newer):
        working = ((v, p) for v in versions for p in filter(None, candidates[v]) if probe(p) == v)
        found += [pair for pair in [next(working, None)] if pair]
    return found


def lowest_declared_numpy():
    (floor,) = [version for d in PROJECT["dependencies"] for version in re.findall(r"^numpy>=([\d.]+)$", d)]
    return floor


def environments():
    """(version, interpreter, NumPy requirement) of each environment for the wheel: this CPython with
    NumPy 2.x and 1.x, the oldest CPython here with the lowest NumPy the package declares,
    and the newest CPython here with the newest NumPy."""
    here = sys.version_info[:2]
    others = other_cpythons()
    oldest = others[0] if others and others[0][0] < here else (here, sys.executable)
    cases = [(here, sys.executable, "numpy>=2"), (here, sys.executable, "numpy<2")]
    cases.append(oldest + (f"numpy=={lowest_declared_numpy()}.*",))
    if others and others[-1][0] > here:
        cases.append(others[-1] + ("numpy",))
    params = [pytest.param(*case, id="cp%d%d-%s" % (case[0] + (case[2],))) for case in cases]
    if not others:
        skip = pytest.mark.skip(reason=NO_SECOND_CPYTHON)
        params.append(pytest.param(None, None, None, id="second-cpython", marks=skip))
    return params


def run(command, **kwargs):
    # Bytecode is written on first import (installs skip compiling), so reruns start fast.
    away = {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE", "VIRTUAL_ENV", "PYTHONDONTWRITEBYTECODE"}
    env = {k: v for k, v in os.environ.items() if k not in away}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=600, **kwargs)


def pip_for(version, venv):
    """The pip command that installs into venv: this environment's pip (``--python``) when it
    supports that Python, else the venv's own, bootstrapped by ensurepip."""
    python = str(venv / "bin" / "python")
    if SpecifierSet(importlib.metadata.metadata("pip")["Requires-Python"]).contains("%d.%d" % version):
        return [sys.executable, "-m", "pip", "--python", python]
    bootstrapped = run([python, "-m", "ensurepip", "--default-pip"])
    assert bootstrapped.returncode == 0, bootstrapped.stderr
    return [python, "-m", "pip"]


def venv_with_wheel(version, base_python, numpy_requirement, wheel):
    """A virtual environment of base_python holding the wheel and numpy_requirement, reused
    from earlier runs when its interpreter and NumPy requirement are the same."""
    recipe = f"{os.path.realpath(base_python)}\n{numpy_requirement}\n"
    venv = VENVS / hashlib.sha256(recipe.encode()).hexdigest()[:16]
    python, recipe_file, wheel_file = venv / "bin" / "python", venv / "recipe.txt", venv / "wheel.sha256"
    digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
    if not python.exists() or not recipe_file.exists():
        shutil.rmtree(venv, ignore_errors=True)
        created = run([base_python, "-m", "venv", "--without-pip", str(venv)])
        assert created.returncode == 0, created.stderr
        install = pip_for(version, venv) + ["install", "-q", "--no-compile", "--only-binary=:all:"]
        installed = run(install + [str(wheel), numpy_requirement])
        if installed.returncode != 0:
            shutil.rmtree(venv, ignore_errors=True)
            # Skipped only when PyPI lists other NumPy versions: no answer at all is a fault.
            missing = "No matching distribution found for numpy" in installed.stderr
            assert missing and "(from versions: none)" not in installed.stderr, installed.stderr
            pytest.skip(f"PyPI has no {numpy_requirement} wheel for {base_python}")
        (venv / "pip-command.json").write_text(json.dumps(install[:-4]))
        recipe_file.write_text(recipe)
    elif wheel_file.read_text() != digest:
        pip = json.loads((venv / "pip-command.json").read_text())
        installed = run(pip + ["install", "-q", "--no-compile", "--force-reinstall", "--no-deps", str(wheel)])
        assert installed.returncode == 0, installed.stderr
    wheel_file.write_text(digest)
    return python


LIST_DISTRIBUTIONS = (
    "import importlib.metadata as m, json;"
    "print(json.dumps({d.metadata['Name'].lower(): d.version for d in m.distributions()}))"
)


@pytest.mark.parametrize("version, python, numpy_requirement", environments())
def test_wheel_installs_and_runs(wheel, tmp_path, version, python, numpy_requirement):
    python = venv_with_wheel(version, python, numpy_requirement, wheel)
    listed = run([str(python), "-I", "-c", LIST_DISTRIBUTIONS], cwd=tmp_path)
    assert listed.returncode == 0, listed.stderr
    packages = json.loads(listed.stdout)
    assert set(packages) - {"pip", "setuptools"} == {"numpy", "quorvandelix"}  # pip where bootstrapped
    assert Requirement(numpy_requirement).specifier.contains(packages["numpy"]), packages["numpy"]
    result = run([str(python), str(CHECK_SCRIPT)], cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout == "ok\n"
