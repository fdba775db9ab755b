"""Adds the licences of the shared libraries that `auditwheel repair` bundled to a wheel.

    python tools/bundle_licenses.py WHEEL [WHEEL ...]

Each library in `quorvandelix.libs/` must have its text in tools/licenses/ (the table
below); the text goes to `<dist-info>/licenses/bundled/`, METADATA lists it as a
`License-File` and adds the library's licence to `License-Expression`, and RECORD is
written anew. A bundled library without a known licence is an error, so a new
dependency cannot ship without its notice. Running it twice changes nothing.
"""

import base64
import hashlib
import os
import re
import stat
import sys
import tempfile
import zipfile
from pathlib import Path

TEXTS = Path(__file__).resolve().parent / "licenses"

# Library name before auditwheel's hash suffix -> (licence text file, SPDX identifier).
BUNDLED = {
    "libmimalloc": ("mimalloc.txt", "MIT"),
    "libtbb": ("oneTBB.txt", "Apache-2.0"),
}


class BundleError(Exception):
    pass


def bundled_libraries(names):
    """Library names (hash suffix removed) found in quorvandelix.libs/."""
    found = set()
    for name in names:
        match = re.fullmatch(r"quorvandelix\.libs/(.+?)-[0-9a-f]{8}\.so(\.[0-9.]+)?", name)
        if match:
            found.add(match.group(1))
        elif name.startswith("quorvandelix.libs/") and not name.endswith("/"):
            raise BundleError(f"unexpected file in quorvandelix.libs/: {name}")
    return sorted(found)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def with_licences(metadata_text, files, identifiers):
    """METADATA with a License-File per bundled text and their licences in the expression."""
    head, separator, body = metadata_text.partition("\n\n")
    lines = head.split("\n")
    listed = [line[len("License-File: "):] for line in lines if line.startswith("License-File: ")]
    kept = [line for line in lines if not line.startswith("License-File: ")]
    at = next((i for i, line in enumerate(lines) if line.startswith("License-File: ")), len(lines))
    kept[at:at] = [f"License-File: {name}" for name in listed + [f for f in files if f not in listed]]
    for i, line in enumerate(kept):
        if line.startswith("License-Expression: "):
            terms = re.split(r"\s+AND\s+", line[len("License-Expression: "):])
            terms += [identifier for identifier in identifiers if identifier not in terms]
            kept[i] = "License-Expression: " + " AND ".join(dict.fromkeys(terms))
    return "\n".join(kept) + separator + body


def bundle(wheel):
    with zipfile.ZipFile(wheel) as archive:
        infos = archive.infolist()
        contents = {info.filename: archive.read(info) for info in infos}
    (dist_info,) = {n.split("/")[0] for n in contents if re.fullmatch(r"[^/]+\.dist-info/METADATA", n)}
    libraries = bundled_libraries(contents)
    unknown = [name for name in libraries if name not in BUNDLED]
    if unknown:
        raise BundleError(f"{wheel}: no licence text for bundled {', '.join(unknown)}; add it to {TEXTS}")

    files = [f"bundled/{BUNDLED[name][0]}" for name in libraries]
    identifiers = [BUNDLED[name][1] for name in libraries]
    for name in libraries:
        text_file = BUNDLED[name][0]
        contents[f"{dist_info}/licenses/bundled/{text_file}"] = (TEXTS / text_file).read_bytes()
    metadata = f"{dist_info}/METADATA"
    contents[metadata] = with_licences(contents[metadata].decode("utf-8"), files, identifiers).encode("utf-8")

    record = f"{dist_info}/RECORD"
    order = [info.filename for info in infos if info.filename != record]
    order += [n for n in contents if n not in order and n != record]
    lines = [record_line(name, contents[name]) for name in order if not name.endswith("/")]
    contents[record] = ("\n".join(lines + [f"{record},,"]) + "\n").encode("utf-8")

    modes = {info.filename: info for info in infos}
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(wheel)), suffix=".whl")
    os.close(handle)
    try:
        with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as out:
            for name in order + [record]:
                info = modes.get(name) or zipfile.ZipInfo(name, date_time=modes[metadata].date_time)
                info.external_attr = info.external_attr or (0o644 << 16)
                out.writestr(info, contents[name], compress_type=zipfile.ZIP_DEFLATED)
        os.chmod(temporary, stat.S_IMODE(os.stat(wheel).st_mode))  # mkstemp's 0600 would stay with the wheel
        os.replace(temporary, wheel)
    except BaseException:
        os.unlink(temporary)
        raise
    return libraries


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        for wheel in argv:
            libraries = bundle(wheel)
            print(f"{os.path.basename(wheel)}: licences of {', '.join(libraries) or 'no bundled library'}")
    except BundleError as error:
        print(f"bundle_licenses: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
