"""tools/bundle_licenses.py on small made-up wheels: the notices it adds, its refusal of a
library without a known licence, and that a second run changes nothing."""

import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "tools" / "bundle_licenses.py"
METADATA = (
    "Metadata-Version: 2.4\nName: quorvandelix\nVersion: 0.1.0\nLicense-Expression: MIT\n"
    "License-File: LICENSE\nRequires-Python: >=3.9\n\nThe description.\n"
)


def make_wheel(path, libraries):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("quorvandelix/__init__.py", "")
        for library in libraries:
            archive.writestr(f"quorvandelix.libs/{library}", b"\x7fELF")
        archive.writestr("quorvandelix-0.1.0.dist-info/METADATA", METADATA)
        archive.writestr("quorvandelix-0.1.0.dist-info/licenses/LICENSE", "MIT License\n")
        archive.writestr("quorvandelix-0.1.0.dist-info/RECORD", "")
    return path


def run(wheel):
    return subprocess.run([sys.executable, str(SCRIPT), str(wheel)], capture_output=True, text=True)


def read(wheel, name):
    with zipfile.ZipFile(wheel) as archive:
        return archive.read(f"quorvandelix-0.1.0.dist-info/{name}").decode("utf-8")


def test_adds_each_bundled_licence_once(tmp_path):
    wheel = make_wheel(tmp_path / "w.whl", ["libtbb-1a2b3c4d.so.12.8", "libmimalloc-0f0f0f0f.so.2.0"])
    wheel.chmod(0o644)
    for _ in range(2):
        result = run(wheel)
        assert result.returncode == 0, result.stderr
        assert result.stdout == "w.whl: licences of libmimalloc, libtbb\n"
    metadata = read(wheel, "METADATA")
    assert metadata == METADATA.replace("License-Expression: MIT\n", "License-Expression: MIT AND Apache-2.0\n").replace(
        "License-File: LICENSE\n",
        "License-File: LICENSE\nLicense-File: bundled/mimalloc.txt\nLicense-File: bundled/oneTBB.txt\n",
    )
    assert "Intel Corporation" in read(wheel, "licenses/bundled/oneTBB.txt")
    record = read(wheel, "RECORD").splitlines()
    assert [row.split(",")[0] for row in record].count("quorvandelix-0.1.0.dist-info/licenses/bundled/oneTBB.txt") == 1
    assert record[-1] == "quorvandelix-0.1.0.dist-info/RECORD,,"
    assert wheel.stat().st_mode & 0o777 == 0o644  # readable by all, as the wheel was


@pytest.mark.parametrize(
    ("library", "message"),
    [
        ("libgomp-a1b2c3d4.so.1.0.0", "no licence text for bundled libgomp; add it to "),
        ("README.txt", "unexpected file in quorvandelix.libs/: quorvandelix.libs/README.txt"),
    ],
)
def test_refuses_a_library_it_has_no_licence_for(tmp_path, library, message):
    wheel = make_wheel(tmp_path / "w.whl", ["libtbb-1a2b3c4d.so.12.8", library])
    before = wheel.read_bytes()
    result = run(wheel)
    assert result.returncode == 1
    assert message in result.stderr
    assert wheel.read_bytes() == before
