"""Graph file readers: exact CSR arrays, arc order within rows, dtypes, conversions."""

from __future__ import annotations

import gzip
import io
import re
import zipfile
import zlib

import numpy as np
import pytest

from quorvandelix import readers
from quorvandelix.readers import GraphFormatError, read_graph, read_npz

# One small graph written in every format below. Within a row the arcs must keep
# their file order, which is neither sorted by head nor by weight.
DIMACS = """c a small graph
p sp 4 5
a 3 1 2.5
a 1 4 7
c a comment between arcs
a 1 2 1e1

a 3 3 0
a 1 4 0.5
"""
MTX_GENERAL = """%%MatrixMarket matrix coordinate real general
% a small graph
4 4 5
3 1 2.5
1 4 7
1 2 1e1
3 3 0
1 4 0.5
"""
EXPECTED = (
    [0, 3, 3, 5, 5],
    [3, 1, 3, 0, 2],
    [7.0, 10.0, 0.5, 2.5, 0.0],
)


def check_csr(csr, expected):
    indptr, indices, weights = csr
    for array, dtype in zip(csr, (np.int64, np.int32, np.float64)):
        assert array.dtype == dtype
        assert array.ndim == 1 and array.flags.c_contiguous
    np.testing.assert_array_equal(indptr, expected[0])
    np.testing.assert_array_equal(indices, expected[1])
    np.testing.assert_array_equal(weights, expected[2])


def write(path, text, newline="\n"):
    data = text.replace("\n", newline).encode()
    if path.name.endswith(".gz"):
        data = gzip.compress(data)
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("newline", ["\n", "\r\n"])
@pytest.mark.parametrize(
    "name, text",
    [
        ("g.gr", DIMACS),
        ("G.GR", DIMACS),
        ("g.gr.gz", DIMACS),
        ("g.mtx", MTX_GENERAL),
        ("g.mtx.gz", MTX_GENERAL),
        ("g.mtx", MTX_GENERAL.replace("real general", "integer general").replace("1e1", "10")
         .replace("2.5", "2").replace("0.5", "1")),
    ],
)
def test_text_formats_keep_file_order_within_rows(tmp_path, name, text, newline):
    expected = EXPECTED
    if "integer" in text:
        expected = (EXPECTED[0], EXPECTED[1], [7.0, 10.0, 1.0, 2.0, 0.0])
    check_csr(read_graph(write(tmp_path / name, text, newline)), expected)


def test_matrix_market_pattern_weighs_one(tmp_path):
    text = "%%MatrixMarket matrix coordinate pattern general\n4 4 5\n3 1\n1 4\n1 2\n3 3\n1 4\n"
    check_csr(read_graph(write(tmp_path / "g.mtx", text)), (EXPECTED[0], EXPECTED[1], [1.0] * 5))


def test_matrix_market_symmetric_mirrors_off_diagonal_entries_once(tmp_path):
    text = (
        "%%MatrixMarket MATRIX Coordinate Real Symmetric\n"
        "4 4 4\n4 2 5\n2 1 3\n3 3 4\n4 1 0\n"
    )
    # Arcs in order: 4->2, 2->4, 2->1, 1->2, 3->3, 4->1, 1->4; so row 2 is [4, 1].
    expected = ([0, 2, 4, 5, 7], [1, 3, 3, 0, 2, 1, 0], [3.0, 0.0, 5.0, 3.0, 4.0, 5.0, 0.0])
    check_csr(read_graph(write(tmp_path / "g.mtx", text)), expected)


def test_header_counts_may_have_digit_separators(tmp_path):
    # Only the data lines go through the fast parser, which refuses them there.
    check_csr(read_graph(write(tmp_path / "g.gr", "p sp 1_0 1\na 1 2 1\n")), ([0] + [1] * 10, [1], [1.0]))


@pytest.mark.parametrize(
    "name, text",
    [
        ("g.gr", "p sp 3 0\nc no arcs\n"),
        ("g.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 0\n"),
    ],
)
def test_graph_without_arcs(tmp_path, name, text):
    check_csr(read_graph(write(tmp_path / name, text)), ([0, 0, 0, 0], [], []))


@pytest.mark.parametrize(
    "name, text, fragment",
    [
        ("g.gr", "p sp 3 0\na 1 2 3\n", "declares 0 arcs"),
        ("g.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 0\n1 2 3\n", "declares 0"),
        ("g.mtx", "%%MatrixMarket matrix coordinate pattern general\n3 3 1\n1 2 3\n", "line 3"),
        ("g.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 2\n", "line 3"),
        ("g.gr", "p sp 3 1\na 1 2 3 4\n", "line 2"),
        ("g.gr", "p sp 3 1\nb 1 2 3\n", "line 2"),
        ("g.gr", "p sp 3 2\na 1.5 2 1\na 2 3 1\n", "line 2: vertex id '1.5' is not an integer"),
        ("g.gr", "p sp 30 1\na 1_0 2 1\n", "line 2: vertex id '1_0' is not an integer"),
        ("g.gr", "p sp 3 1\na 1 2 1_0\n", "line 2: weight '1_0' is not a number"),
        ("g.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 2 1\n2 3.9 1\n",
         "line 4: index '3.9' is not an integer"),
    ],
)
def test_malformed_text_raises_format_error(tmp_path, name, text, fragment):
    path = write(tmp_path / name, text)
    with pytest.raises(GraphFormatError, match=fragment) as info:
        read_graph(path)
    assert str(path) in str(info.value)


def test_large_files_agree_across_formats(tmp_path):
    """Thousands of arcs, unsorted tails: every reader gives the stable-sorted CSR."""
    rng = np.random.default_rng(3)
    n, m = 500, 4000
    tails = rng.integers(0, n, m)
    heads = rng.integers(0, n, m)
    weights = rng.integers(0, 1000, m) / 8.0
    order = np.argsort(tails, kind="stable")
    expected = (
        np.concatenate([[0], np.cumsum(np.bincount(tails, minlength=n))]),
        heads[order],
        weights[order],
    )
    arcs = "".join(f"a {t + 1} {h + 1} {w}\n" for t, h, w in zip(tails, heads, weights))
    entries = "".join(f"{t + 1} {h + 1} {w}\n" for t, h, w in zip(tails, heads, weights))
    gr = write(tmp_path / "g.gr", f"p sp {n} {m}\n" + arcs)
    banner = "%%MatrixMarket matrix coordinate real general\n"
    mtx = write(tmp_path / "g.mtx", banner + f"{n} {n} {m}\n" + entries)
    npz = tmp_path / "g.npz"
    np.savez(npz, indptr=expected[0], indices=expected[1], weights=expected[2])
    for path in (gr, mtx, npz):
        check_csr(read_graph(path), expected)


def test_npz_arrays_are_converted_to_csr_dtypes(tmp_path):
    path = tmp_path / "g.npz"
    np.savez(
        path,
        indptr=np.array([0, 1, 2], dtype=np.uint32),
        indices=np.array([1, 0], dtype=np.int64),
        weights=np.array([3, 4], dtype=np.int16),
        extra=np.zeros(3),
    )
    check_csr(read_npz(path), ([0, 1, 2], [1, 0], [3.0, 4.0]))


@pytest.mark.parametrize(
    "arrays, fragment",
    [
        (dict(indices=np.array([2**31, 0])), "do not fit in int32"),
        (dict(indptr=np.array([[0, 1, 2]])), "must be 1-D"),
        (dict(weights=np.array([True, False])), "unsupported dtype"),
        (dict(weights=np.array(["a", "b"])), "unsupported dtype"),
    ],
)
def test_npz_bad_arrays(tmp_path, arrays, fragment):
    path = tmp_path / "g.npz"
    good = dict(indptr=np.array([0, 1, 2]), indices=np.array([1, 0]), weights=np.ones(2))
    np.savez(path, **{**good, **arrays})
    with pytest.raises(GraphFormatError, match=fragment):
        read_npz(path)


def test_npz_single_array_file_is_rejected(tmp_path):
    path = tmp_path / "g.npz"
    with open(path, "wb") as handle:
        np.save(handle, np.arange(3))
    with pytest.raises(GraphFormatError, match="single array"):
        read_npz(path)


# ----------------------------------------------------------------- sizes a file cannot back


@pytest.mark.parametrize(
    "name, text, fragment",
    [
        ("g.gr", "p sp 2147483647 0", "2147483647 vertices is more than a text of 17 bytes may declare"),
        ("g.mtx", "%%MatrixMarket matrix coordinate real general\n20000000 20000000 0\n",
         "20000000 vertices is more than a text of 66 bytes may declare (16777216)"),
    ],
)
def test_vertex_counts_are_checked_against_the_file_size(tmp_path, name, text, fragment):
    with pytest.raises(GraphFormatError, match=re.escape(fragment)):
        read_graph(write(tmp_path / name, text))


def test_many_vertices_without_arcs_within_the_free_count_are_read(tmp_path):
    indptr, indices, weights = read_graph(write(tmp_path / "g.gr", "p sp 100000 1\na 1 100000 2.5\n"))
    assert len(indptr) == 100_001 and indptr[-1] == 1 and indices.tolist() == [99_999]


def gzip_of_comment_lines(size):
    """gzip data of `size` bytes of DIMACS comment lines, compressed about 1000 times."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    line = b"c" * 1023 + b"\n"
    body = b"p sp 1 0\n" + line * (size // len(line))
    return compressor.compress(body) + compressor.flush()


def test_gzip_bombs_are_refused_while_decompressing(tmp_path, monkeypatch):
    monkeypatch.setattr(readers, "FREE_EXPANSION", 1 << 20)
    path = tmp_path / "bomb.gr.gz"
    path.write_bytes(gzip_of_comment_lines(4 << 20))
    with pytest.raises(GraphFormatError, match="refused as a likely decompression bomb") as info:
        read_graph(path)
    compressed = path.stat().st_size
    limit = max(1 << 20, 100 * compressed)
    assert str(info.value) == (
        f"{path}: the gzip data expands to more than {limit} bytes (100 times its {compressed} "
        "compressed bytes); refused as a likely decompression bomb"
    )
    path.write_bytes(gzip_of_comment_lines(512 << 10))  # within the cap
    check_csr(read_graph(path), ([0, 0], [], []))


def npy_bytes(header_shape, data, descr="<f8"):
    """An .npy member whose header declares `header_shape` of `descr`, followed by `data`."""
    handle = io.BytesIO()
    np.lib.format.write_array_header_1_0(
        handle, {"descr": descr, "fortran_order": False, "shape": header_shape}
    )
    return handle.getvalue() + data


def npz_with(path, weights_member, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, "w", compression) as archive:
        archive.writestr("indptr.npy", npy_bytes((2,), np.zeros(2, dtype=np.int64).tobytes(), "<i8"))
        archive.writestr("indices.npy", npy_bytes((0,), b"", "<i4"))
        archive.writestr("weights.npy", weights_member)


@pytest.mark.parametrize(
    "header_shape, fragment",
    [
        ((10**12,), "cannot read array 'weights' (its header declares 1000000000000 elements, more than the archive holds)"),
        ((10**6, 10**6), "array 'weights' must be 1-D, it has shape (1000000, 1000000)"),
    ],
)
def test_npz_headers_are_checked_before_the_data_is_read(tmp_path, header_shape, fragment):
    path = tmp_path / "g.npz"
    npz_with(path, npy_bytes(header_shape, np.zeros(2).tobytes()))
    with pytest.raises(GraphFormatError, match=re.escape(fragment)):
        read_npz(path)


def test_npz_bombs_are_refused_before_decompressing(tmp_path, monkeypatch):
    monkeypatch.setattr(readers, "FREE_EXPANSION", 1 << 20)
    path = tmp_path / "bomb.npz"
    npz_with(path, npy_bytes((1 << 19,), bytes(4 << 20)), zipfile.ZIP_DEFLATED)
    with pytest.raises(GraphFormatError, match="array 'weights' expands to more than .* likely decompression bomb"):
        read_npz(path)


def test_npz_data_shorter_than_its_header_is_refused(tmp_path):
    path = tmp_path / "g.npz"
    npz_with(path, npy_bytes((4,), np.zeros(2).tobytes()))
    with pytest.raises(GraphFormatError, match=re.escape("cannot read array 'weights' (the data ends after 16 of 32 bytes)")):
        read_npz(path)
