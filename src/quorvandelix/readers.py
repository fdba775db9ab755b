"""Readers of graph files into CSR arrays ``(indptr int64, indices int32, weights float64)``.

Supported formats, chosen by file extension:

* ``.gr``  -- DIMACS shortest-path format: ``c`` comment lines, one problem line
  ``p sp N M``, then ``a U V W`` arc lines with 1-based vertex ids.
* ``.mtx`` -- Matrix Market coordinate format with a real, integer or pattern field
  (pattern entries weigh 1.0) and general or symmetric symmetry. Every stored entry
  ``i j`` is an arc ``i -> j`` (explicit zeros included); a symmetric file also
  gives ``j -> i`` for off-diagonal entries.
* ``.npz`` -- NumPy archive holding the arrays ``indptr``, ``indices`` and ``weights``.

The text formats may be gzip-compressed (``.gr.gz``, ``.mtx.gz``). Within a vertex's
row the arcs keep their order in the file. Malformed input raises
:class:`GraphFormatError` with the file name and, where it applies, the line number.

No size that a file declares is trusted before it is checked against the file: a
text file may declare at most :data:`MAX_VERTICES_PER_BYTE` vertices per byte of
text (or :data:`FREE_VERTICES`, whichever is more), compressed data may expand at
most :data:`MAX_EXPANSION` times (or to :data:`FREE_EXPANSION` bytes), and the shape
and type of every ``.npz`` array are checked before its data is read.
"""

from __future__ import annotations

import gzip
import io
import os
import warnings
import zipfile
import zlib
from typing import Any, Callable, Dict, List, Tuple

import numpy as np
from numpy.typing import NDArray

from .csr import MAX_VERTICES, CSRArrays, as_contiguous, csr_from_arcs

__all__ = [
    "GraphFormatError",
    "SUPPORTED_EXTENSIONS",
    "read_graph",
    "read_dimacs",
    "read_matrix_market",
    "read_npz",
]


#: A text file may declare this many vertices per byte of its (decompressed) text, ...
MAX_VERTICES_PER_BYTE = 2
#: ... or this many, whichever is more. Every vertex costs 8 bytes of ``indptr``.
FREE_VERTICES = 1 << 24
#: Compressed data may expand to this many times its compressed size, ...
MAX_EXPANSION = 100
#: ... or to this many bytes, whichever is more.
FREE_EXPANSION = 64 << 20


class GraphFormatError(ValueError):
    """A graph file is malformed or of an unsupported kind."""


# --------------------------------------------------------------------------- helpers


def _error(where: str, message: str, lineno: int | None = None) -> GraphFormatError:
    if lineno is None:
        return GraphFormatError(f"{where}: {message}")
    return GraphFormatError(f"{where}: line {lineno}: {message}")


def _show(raw: bytes, limit: int = 40) -> str:
    """A short, single-line rendering of a raw line for error messages."""
    text = raw.decode("latin-1").strip()
    if len(text) > limit:
        text = text[: limit - 3] + "..."
    return repr(text)


def _parse_int(token: bytes) -> int | None:
    try:
        return int(token)
    except ValueError:
        return None


def _parse_field_int(token: bytes) -> int | None:
    """A vertex id or index of a data line: _parse_int without the digit separators that
    int() takes and the fast parser does not."""
    return None if b"_" in token else _parse_int(token)


def _parse_counts(tokens: List[bytes]) -> List[int] | None:
    """The tokens as integers >= 0; None if any is not one."""
    counts = [_parse_int(token) for token in tokens]
    valid = [count for count in counts if count is not None and count >= 0]
    return valid if len(valid) == len(counts) else None


def _parse_float(token: bytes) -> float | None:
    if b"_" in token:
        return None
    try:
        return float(token)
    except ValueError:
        return None


def _check_expansion(where: str, what: str, expanded: int, compressed: int) -> int:
    """The most bytes ``what`` may expand to; GraphFormatError if ``expanded`` is more."""
    limit = max(FREE_EXPANSION, MAX_EXPANSION * compressed)
    if expanded > limit:
        raise _error(
            where,
            f"{what} expands to more than {limit} bytes ({MAX_EXPANSION} times its {compressed} "
            "compressed bytes); refused as a likely decompression bomb",
        )
    return limit


def _read_bytes(path: str, compressed: bool) -> bytes:
    with open(path, "rb") as handle:
        if not compressed:
            return handle.read()
        size = os.fstat(handle.fileno()).st_size
        limit = _check_expansion(path, "the gzip data", 0, size)
        chunks, total = [], 0
        try:
            with gzip.GzipFile(fileobj=handle) as stream:
                while True:
                    chunk = stream.read(min(1 << 24, limit + 1 - total))
                    if not chunk:
                        break
                    chunks.append(chunk)
                    total += len(chunk)
                    _check_expansion(path, "the gzip data", total, size)
        except (OSError, EOFError, zlib.error) as exc:
            raise _error(path, f"not a valid gzip file ({exc})") from None
    return b"".join(chunks)


def _next_line(data: bytes, pos: int) -> Tuple[bytes, int]:
    """The line starting at ``pos`` (without its newline) and the start of the next."""
    end = data.find(b"\n", pos)
    if end < 0:
        end = len(data)
    return data[pos:end], end + 1


#: NumPy before 1.23 parses text in Python, more leniently: it drops extra columns and
#: takes digit separators and hex floats, so the lines are checked one by one first.
_LENIENT_LOADTXT = np.lib.NumpyVersion(np.__version__) < "1.23.0"


def _load_table(body: bytes, dtype: List[Tuple[str, str]], comment: str) -> np.ndarray | None:
    """Parse whitespace-separated rows of ``body`` fast; None if any row is malformed."""
    try:
        with warnings.catch_warnings():
            # An empty body only warns; the caller counts the rows itself. NumPy 1.23 to
            # 1.26 parse an integer column's "1.5" as 1 with only a DeprecationWarning.
            warnings.simplefilter("ignore")
            warnings.filterwarnings("error", message=".*integer via a float", category=DeprecationWarning)
            return np.loadtxt(io.BytesIO(body), dtype=dtype, comments=comment, ndmin=1, encoding="latin-1")
    except (ValueError, IndexError, OverflowError, DeprecationWarning):  # the last three: older NumPy
        return None


def _first_out_of_range(ids: np.ndarray, n: int) -> int | None:
    bad = np.flatnonzero((ids < 1) | (ids > n))
    return int(bad[0]) if bad.size else None


def _check_vertex_count(where: str, n: int, lineno: int, size: int) -> None:
    """``n`` declared in a text of ``size`` bytes, checked before anything of n is allocated."""
    if n > MAX_VERTICES:
        raise _error(where, f"{n} vertices is more than the supported {MAX_VERTICES}", lineno)
    limit = max(FREE_VERTICES, MAX_VERTICES_PER_BYTE * size)
    if n > limit:
        raise _error(where, f"{n} vertices is more than a text of {size} bytes may declare ({limit})", lineno)


# --------------------------------------------------------------------------- DIMACS


_DIMACS_ARC = [("tag", "S2"), ("tail", "i8"), ("head", "i8"), ("weight", "f8")]


def _dimacs_find_problem(body: bytes, first_lineno: int, n: int, where: str) -> None:
    """Scan arc lines one by one and raise for the first malformed one (slow path)."""
    for offset, raw in enumerate(body.split(b"\n")):
        lineno = first_lineno + offset
        tokens = raw.split(b"c", 1)[0].split()
        if not tokens:
            continue
        if tokens[0] == b"p":
            raise _error(where, "a second problem line", lineno)
        if tokens[0] != b"a":
            raise _error(where, f"expected an arc line 'a U V W', got {_show(raw)}", lineno)
        if len(tokens) != 4:
            raise _error(where, f"an arc line needs 'a U V W', got {_show(raw)}", lineno)
        for token in tokens[1:3]:
            vertex = _parse_field_int(token)
            if vertex is None:
                raise _error(where, f"vertex id {_show(token)} is not an integer", lineno)
            if not 1 <= vertex <= n:
                raise _error(where, f"vertex id {vertex} is outside 1..{n}", lineno)
        if _parse_float(tokens[3]) is None:
            raise _error(where, f"weight {_show(tokens[3])} is not a number", lineno)


def _parse_dimacs(data: bytes, where: str) -> CSRArrays:
    if not data.strip():
        raise _error(where, "the file is empty")
    pos, lineno = 0, 0
    while True:
        if pos >= len(data):
            raise _error(where, "no problem line 'p sp N M'")
        raw, pos = _next_line(data, pos)
        lineno += 1
        tokens = raw.split()
        if not tokens or tokens[0].startswith(b"c"):
            continue
        if tokens[0] != b"p":
            raise _error(where, f"expected the problem line 'p sp N M' first, got {_show(raw)}", lineno)
        break
    counts = _parse_counts(tokens[2:])
    if len(tokens) != 4 or tokens[1] != b"sp" or counts is None or len(counts) != 2:
        raise _error(where, f"malformed problem line {_show(raw)}, expected 'p sp N M'", lineno)
    n, m = counts
    _check_vertex_count(where, n, lineno, len(data))

    body = data[pos:]
    if _LENIENT_LOADTXT:
        _dimacs_find_problem(body, lineno + 1, n, where)
    table = _load_table(body, _DIMACS_ARC, "c")
    if table is None or not np.all(table["tag"] == b"a"):
        _dimacs_find_problem(body, lineno + 1, n, where)
        raise _error(where, "malformed arc lines")
    if table.size != m:
        raise _error(where, f"the problem line declares {m} arcs but the file has {table.size}")
    tails, heads = table["tail"], table["head"]
    if _first_out_of_range(tails, n) is not None or _first_out_of_range(heads, n) is not None:
        _dimacs_find_problem(body, lineno + 1, n, where)
        raise _error(where, f"a vertex id is outside 1..{n}")
    return csr_from_arcs(n, tails - 1, heads - 1, table["weight"])


def read_dimacs(path: str | os.PathLike[str]) -> CSRArrays:
    """Read a DIMACS shortest-path ``.gr`` file (gzip-compressed if it ends in ``.gz``)."""
    path = os.fspath(path)
    return _parse_dimacs(_read_bytes(path, path.lower().endswith(".gz")), path)


# --------------------------------------------------------------------------- Matrix Market


_MM_FIELDS = ("real", "integer", "pattern")
_MM_SYMMETRIES = ("general", "symmetric")


def _mm_find_problem(body: bytes, first_lineno: int, n: int, columns: int, where: str) -> None:
    """Scan entry lines one by one and raise for the first malformed one (slow path)."""
    shape = "'I J'" if columns == 2 else "'I J VALUE'"
    for offset, raw in enumerate(body.split(b"\n")):
        lineno = first_lineno + offset
        tokens = raw.split(b"%", 1)[0].split()
        if not tokens:
            continue
        if len(tokens) != columns:
            raise _error(where, f"expected an entry {shape}, got {_show(raw)}", lineno)
        for token in tokens[:2]:
            index = _parse_field_int(token)
            if index is None:
                raise _error(where, f"index {_show(token)} is not an integer", lineno)
            if not 1 <= index <= n:
                raise _error(where, f"index {index} is outside 1..{n}", lineno)
        if columns == 3 and _parse_float(tokens[2]) is None:
            raise _error(where, f"value {_show(tokens[2])} is not a number", lineno)


def _parse_matrix_market(data: bytes, where: str) -> CSRArrays:
    if not data.strip():
        raise _error(where, "the file is empty")
    banner, pos = _next_line(data, 0)
    words = banner.lower().split()
    if not words or words[0] != b"%%matrixmarket":
        raise _error(where, "missing the '%%MatrixMarket' banner", 1)
    if len(words) != 5:
        raise _error(where, f"malformed banner {_show(banner)}", 1)
    kind, layout, field, symmetry = (word.decode("latin-1") for word in words[1:])
    if kind != "matrix":
        raise _error(where, f"unsupported object '{kind}', expected 'matrix'", 1)
    if layout != "coordinate":
        raise _error(where, f"unsupported format '{layout}', only 'coordinate' is read", 1)
    if field not in _MM_FIELDS:
        expected = ", ".join(_MM_FIELDS)
        raise _error(where, f"unsupported field '{field}', expected one of {expected}", 1)
    if symmetry not in _MM_SYMMETRIES:
        raise _error(where, f"unsupported symmetry '{symmetry}', expected general or symmetric", 1)

    lineno = 1
    while True:
        if pos >= len(data):
            raise _error(where, "no size line 'ROWS COLS ENTRIES'")
        raw, pos = _next_line(data, pos)
        lineno += 1
        if raw.strip() and not raw.lstrip().startswith(b"%"):
            break
    tokens = raw.split()
    sizes = _parse_counts(tokens)
    if len(tokens) != 3 or sizes is None or len(sizes) != 3:
        raise _error(where, f"malformed size line {_show(raw)}, expected 'ROWS COLS ENTRIES'", lineno)
    rows, cols, nnz = sizes
    if rows != cols:
        raise _error(where, f"a graph needs a square matrix, this one is {rows} x {cols}", lineno)
    n = rows
    _check_vertex_count(where, n, lineno, len(data))

    columns = 2 if field == "pattern" else 3
    dtype = [("row", "i8"), ("col", "i8")] + ([("value", "f8")] if columns == 3 else [])
    body = data[pos:]
    if _LENIENT_LOADTXT:
        _mm_find_problem(body, lineno + 1, n, columns, where)
    table = _load_table(body, dtype, "%")
    if table is None:
        _mm_find_problem(body, lineno + 1, n, columns, where)
        raise _error(where, "malformed entry lines")
    if table.size != nnz:
        raise _error(where, f"the size line declares {nnz} entries but the file has {table.size}")
    tails, heads = table["row"], table["col"]
    if _first_out_of_range(tails, n) is not None or _first_out_of_range(heads, n) is not None:
        _mm_find_problem(body, lineno + 1, n, columns, where)
        raise _error(where, f"an index is outside 1..{n}")
    weights = table["value"] if columns == 3 else np.ones(nnz, dtype=np.float64)

    if symmetry == "symmetric":
        tails, heads, weights = _mirror(tails, heads, weights)
    return csr_from_arcs(n, tails - 1, heads - 1, weights)


def _mirror(tails: np.ndarray, heads: np.ndarray, weights: np.ndarray) -> Tuple[np.ndarray, ...]:
    """Follow every off-diagonal arc ``i -> j`` with ``j -> i``, keeping file order."""
    off = tails != heads
    place = np.arange(tails.size) + np.cumsum(off) - off
    twin = place[off] + 1
    size = tails.size + int(np.count_nonzero(off))
    out = []
    for first, second in ((tails, heads), (heads, tails), (weights, weights)):
        merged = np.empty(size, dtype=first.dtype)
        merged[place] = first
        merged[twin] = second[off]
        out.append(merged)
    return tuple(out)


def read_matrix_market(path: str | os.PathLike[str]) -> CSRArrays:
    """Read a Matrix Market ``.mtx`` file (gzip-compressed if it ends in ``.gz``)."""
    path = os.fspath(path)
    return _parse_matrix_market(_read_bytes(path, path.lower().endswith(".gz")), path)


# --------------------------------------------------------------------------- NumPy archive


_NPZ_ARRAYS = (("indptr", np.int64), ("indices", np.int32), ("weights", np.float64))


def _npz_check_header(where: str, name: str, shape: Tuple[int, ...], stored: np.dtype[Any], dtype: type) -> None:
    if len(shape) != 1:
        raise _error(where, f"array '{name}' must be 1-D, it has shape {shape}")
    allowed = "iuf" if dtype is np.float64 else "iu"
    if stored.kind not in allowed or stored.hasobject:
        raise _error(where, f"array '{name}' has unsupported dtype {stored}")


def _npz_read_member(where: str, archive: zipfile.ZipFile, member: str, name: str, dtype: type) -> np.ndarray:
    """The 1-D array in ``member``, its header and size checked before its data is read."""
    info = archive.getinfo(member)
    _check_expansion(where, f"array '{name}'", info.file_size, info.compress_size)
    with archive.open(info) as stream:
        version = np.lib.format.read_magic(stream)
        if version == (1, 0):
            shape, _, stored = np.lib.format.read_array_header_1_0(stream)
        else:
            shape, _, stored = np.lib.format.read_array_header_2_0(stream)
        _npz_check_header(where, name, shape, stored, dtype)
        length = shape[0]
        if length * stored.itemsize > info.file_size:
            raise ValueError(f"its header declares {length} elements, more than the archive holds")
        array = np.empty(length, dtype=stored)
        # Before Python 3.12 the stubs give ndarray no buffer protocol.
        view = memoryview(array).cast("B")  # type: ignore[arg-type, unused-ignore]
        filled = 0
        while filled < len(view):
            got = stream.readinto(view[filled:])  # type: ignore[attr-defined]  # a ZipExtFile: buffered
            if not got:
                raise EOFError(f"the data ends after {filled} of {len(view)} bytes")
            filled += got
    return array


def _npz_array(where: str, name: str, array: np.ndarray, dtype: type) -> np.ndarray:
    if dtype is not np.float64 and array.size:
        info = np.iinfo(dtype)
        if int(array.min()) < info.min or int(array.max()) > info.max:  # not through float64
            raise _error(where, f"array '{name}' has values that do not fit in {info.dtype}")
    return as_contiguous(array, dtype)


def read_npz(path: str | os.PathLike[str]) -> CSRArrays:
    """Read CSR arrays ``indptr``, ``indices`` and ``weights`` from a ``.npz`` archive.

    Integer and floating arrays are converted to the CSR dtypes when their values fit;
    the CSR structure itself is checked by the shortest-path functions. Pickled
    objects are never loaded.
    """
    where = os.fspath(path)
    try:
        archive = zipfile.ZipFile(where)
    except (zipfile.BadZipFile, EOFError, ValueError):
        with open(where, "rb") as handle:
            single = handle.read(6) == b"\x93NUMPY"
        if single:
            raise _error(where, "holds a single array, not an archive of indptr, indices, weights") from None
        raise _error(where, "not a valid .npz archive") from None
    with archive:
        members = {(m[: -len(".npy")] if m.endswith(".npy") else m): m for m in archive.namelist()}
        arrays: List[NDArray[Any]] = []
        for name, dtype in _NPZ_ARRAYS:
            if name not in members:
                found = ", ".join(sorted(members)) or "nothing"
                raise _error(where, f"missing array '{name}' (the archive holds {found})")
            try:
                array = _npz_read_member(where, archive, members[name], name, dtype)
            except (ValueError, EOFError, OSError, zipfile.BadZipFile, zlib.error) as exc:
                if isinstance(exc, GraphFormatError):
                    raise
                raise _error(where, f"cannot read array '{name}' ({exc})") from None
            arrays.append(_npz_array(where, name, array, dtype))
    indptr, indices, weights = arrays
    return indptr, indices, weights


# --------------------------------------------------------------------------- dispatch


_READERS: Dict[str, Callable[[str], CSRArrays]] = {
    ".gr": read_dimacs,
    ".mtx": read_matrix_market,
    ".npz": read_npz,
}
_COMPRESSIBLE = (".gr", ".mtx")

#: File name endings that :func:`read_graph` understands.
SUPPORTED_EXTENSIONS = tuple(_READERS) + tuple(ext + ".gz" for ext in _COMPRESSIBLE)


def graph_format(path: str | os.PathLike[str]) -> str:
    """The format extension (``.gr``, ``.mtx`` or ``.npz``) of ``path``, by its name."""
    name = os.path.basename(os.fspath(path)).lower()
    for ext in SUPPORTED_EXTENSIONS:
        if name.endswith(ext):
            return ext[: -len(".gz")] if ext.endswith(".gz") else ext
    raise GraphFormatError(
        f"{os.fspath(path)}: unknown graph file extension, expected one of " + ", ".join(SUPPORTED_EXTENSIONS)
    )


def read_graph(path: str | os.PathLike[str]) -> CSRArrays:
    """Read a graph file, choosing the reader by the file's extension."""
    return _READERS[graph_format(path)](os.fspath(path))
