"""The command-line tool, run in-process through ``main`` and once as ``python -m``."""

from __future__ import annotations

import gzip
import subprocess
import sys

import numpy as np
import pytest
import scipy.io
import scipy.sparse as sp
from scipy.sparse.csgraph import dijkstra as scipy_dijkstra

import quorvandelix
from quorvandelix import cli, methods
from quorvandelix.graphs import DEFAULT_SEED, grid_graph

N = 40  # vertices of the small test graph; the last five are never reached
SOURCE = 2


def run(capsys, *argv):
    code = cli.main([str(arg) for arg in argv])
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def summary(out):
    """The summary lines as a dict ``label -> value``."""
    return dict(line.split(": ", 1) for line in out.strip().splitlines())


@pytest.fixture(scope="module")
def arcs():
    """A small directed graph as 0-based (tails, heads, weights), distinct (tail, head) pairs.

    Weights mix integers and fractions and include an explicit zero. Vertex 35 has
    out-arcs but no in-arcs and vertices 36..39 have no arcs at all.
    """
    rng = np.random.default_rng(7)
    pairs = {(int(t), int(h)) for t, h in zip(rng.integers(0, 36, 160), rng.integers(0, 35, 160))}
    pairs = sorted(pairs, key=lambda pair: rng.random())  # file order is not row order
    tails = np.array([t for t, _ in pairs])
    heads = np.array([h for _, h in pairs])
    weights = rng.integers(0, 40, len(pairs)).astype(float)
    weights[::3] += 0.25
    weights[5] = 0.0
    return tails, heads, weights


def reference(tails, heads, weights):
    matrix = sp.csr_matrix((weights, (tails, heads)), shape=(N, N))
    assert matrix.nnz == len(tails)  # explicit zeros kept, no duplicates summed
    return matrix


def write_gr(path, tails, heads, weights):
    lines = ["c small test graph", f"p sp {N} {len(tails)}", "c arcs follow"]
    lines += [f"a {t + 1} {h + 1} {w:.17g}" for t, h, w in zip(tails, heads, weights)]
    text = ("\n".join(lines) + "\n").encode()
    if str(path).endswith(".gz"):
        text = gzip.compress(text)
    path.write_bytes(text)


def write_mtx(path, tails, heads, weights, field, symmetry):
    lines = [f"%%MatrixMarket matrix coordinate {field} {symmetry}", "% comment", ""]
    lines.append(f"{N} {N} {len(tails)}")
    for t, h, w in zip(tails, heads, weights):
        value = {"real": f" {w:.17g}", "integer": f" {int(w)}", "pattern": ""}[field]
        lines.append(f"{t + 1} {h + 1}{value}")
    path.write_text("\n".join(lines) + "\n")


def lower_triangle(tails, heads, weights):
    """Distinct unordered pairs of the graph, stored as i >= j, plus one diagonal entry."""
    seen, keep = set(), []
    for k, (t, h) in enumerate(zip(tails, heads)):
        pair = (max(t, h), min(t, h))
        if t != h and pair not in seen:
            seen.add(pair)
            keep.append(k)
    keep = np.array(keep)
    low, high = np.maximum(tails, heads)[keep], np.minimum(tails, heads)[keep]
    return np.append(low, 4), np.append(high, 4), np.append(weights[keep], 3.5)


def make_file(kind, tmp_path, arcs):
    """Write the test graph as ``kind``; return (path, scipy reference matrix)."""
    tails, heads, weights = arcs
    if kind in ("gr", "gr.gz"):
        path = tmp_path / f"graph.{kind}"
        write_gr(path, tails, heads, weights)
        return path, reference(tails, heads, weights)
    if kind == "npz":
        matrix = reference(tails, heads, weights)
        path = tmp_path / "graph.npz"
        np.savez(path, indptr=matrix.indptr, indices=matrix.indices, weights=matrix.data)
        return path, matrix
    _, field, symmetry = kind.split("-")
    if field == "integer":
        weights = np.floor(weights)
    if symmetry == "symmetric":
        tails, heads, weights = lower_triangle(tails, heads, weights)
    path = tmp_path / "graph.mtx"
    write_mtx(path, tails, heads, weights, field, symmetry)
    # Matrix Market files are checked against scipy's own reader.
    return path, sp.csr_matrix(scipy.io.mmread(str(path)))


def check_predecessors(distances, predecessors, matrix, source):
    coo = matrix.tocoo()
    arc_weight = {(int(t), int(h)): w for t, h, w in zip(coo.row, coo.col, coo.data)}
    assert predecessors[source] == -1
    for v in range(len(distances)):
        if v == source or not np.isfinite(distances[v]):
            continue
        p = int(predecessors[v])
        assert (p, v) in arc_weight
        assert distances[p] + arc_weight[(p, v)] == pytest.approx(distances[v])


FORMATS = [
    "gr",
    "gr.gz",
    "mtx-real-general",
    "mtx-integer-general",
    "mtx-pattern-general",
    "mtx-real-symmetric",
    "mtx-pattern-symmetric",
    "npz",
]


@pytest.mark.parametrize("kind", FORMATS)
def test_graph_file_distances_match_scipy(kind, tmp_path, capsys, arcs):
    path, matrix = make_file(kind, tmp_path, arcs)
    out_file = tmp_path / "result.npz"
    code, out, err = run(capsys, path, "--source", SOURCE, "--output", out_file)
    assert (code, err) == (0, "")

    expected = scipy_dijkstra(matrix, indices=SOURCE)
    with np.load(out_file) as saved:
        distances, predecessors = saved["distances"], saved["predecessors"]
    np.testing.assert_allclose(distances, expected, rtol=1e-12)
    assert predecessors.dtype == np.int32
    assert np.all(predecessors[~np.isfinite(expected)] == -1)
    check_predecessors(distances, predecessors, matrix, SOURCE)

    finite = expected[np.isfinite(expected)]
    info = summary(out)
    assert info["graph"] == str(path)
    assert info["vertices"] == str(N)
    assert info["edges"] == str(matrix.nnz)
    assert info["reachable"] == f"{finite.size} of {N}"
    assert float(info["largest distance"]) == pytest.approx(finite.max())
    assert float(info["mean distance"]) == pytest.approx(finite.mean())
    assert info["saved"] == str(out_file)
    assert finite.size <= N - 4  # the test graph really has unreachable vertices


def test_generated_grid_summary_and_output(tmp_path, capsys):
    out_file = tmp_path / "grid.npz"
    code, out, err = run(capsys, "--grid", 3, 4, "--source", 5, "--output", out_file)
    assert (code, err) == (0, "")

    indptr, indices, weights = grid_graph(3, 4, seed=DEFAULT_SEED)
    expected = scipy_dijkstra(sp.csr_matrix((weights, indices, indptr), shape=(12, 12)), indices=5)
    with np.load(out_file) as saved:
        np.testing.assert_allclose(saved["distances"], expected, rtol=1e-12)
    info = summary(out)
    assert info["graph"] == f"grid 3 x 4 (generated, seed {DEFAULT_SEED})"
    assert (info["vertices"], info["edges"], info["reachable"]) == ("12", "34", "12 of 12")
    assert info["algorithm"] == "dijkstra from source 5"
    assert float(info["largest distance"]) == pytest.approx(expected.max())
    assert {"generation time", "computation time"} <= set(info)


def test_output_name_is_kept_as_given(tmp_path, capsys):
    out_file = tmp_path / "result.bin"
    code, _, _ = run(capsys, "--grid", 2, 2, "--output", out_file)
    assert code == 0
    with np.load(out_file) as saved:
        assert sorted(saved.files) == ["distances", "predecessors"]


def test_python_dash_m_entry_point():
    result = subprocess.run(
        [sys.executable, "-m", "quorvandelix", "--grid", "5", "7"],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    info = summary(result.stdout)
    assert info["vertices"] == "35"
    assert info["edges"] == str(2 * (5 * 6 + 7 * 4))
    assert info["reachable"] == "35 of 35"


def test_the_registry_drives_the_option(monkeypatch, capsys):
    calls = []

    def fake(graph, source, options):
        indptr, indices, _ = graph
        calls.append((indptr.shape[0] - 1, indices.shape[0], source, options.seed))
        n = indptr.shape[0] - 1
        return np.arange(n, dtype=np.float64), np.full(n, -1, dtype=np.int32)

    def fake_rows(graph, sources, options):
        rows = [fake(graph, source, options) for source in sources.tolist()]
        return np.stack([row[0] for row in rows]), np.stack([row[1] for row in rows])

    monkeypatch.setitem(methods.METHODS, "fake", methods.Method("fake", "a stand-in", fake, fake_rows, ("seed",)))
    code, out, _ = run(capsys, "--grid", 2, 3, "--algorithm", "fake", "--source", 1, "--seed", 4)
    assert code == 0
    assert calls == [(6, 14, 1, 4)]
    assert summary(out)["algorithm"] == "fake from source 1"
    code, out, _ = run(capsys, "--grid", 2, 3, "--algorithm", "fake", "--sources", "2,0")
    assert code == 0
    assert calls[1:] == [(6, 14, 2, 0), (6, 14, 0, 0)]
    assert summary(out)["algorithm"] == "fake from 2 sources"
    assert "fake: a stand-in" in run(capsys, "--help")[1]


def test_failure_inside_the_algorithm_is_one_line(monkeypatch, capsys):
    def broken(*args):
        raise RuntimeError("invariant broken\nsecond line")

    monkeypatch.setitem(methods.METHODS, "broken", methods.Method("broken", "fails", broken, broken))
    code, out, err = run(capsys, "--grid", 2, 2, "--algorithm", "broken")
    assert code == 1
    assert out == ""
    assert err == "quorvandelix: error: RuntimeError: invariant broken second line\n"


GR_HEADER = "p sp 3 2\n"


def npz_file(**arrays):
    def write(path):
        with open(path, "wb") as handle:
            np.savez(handle, **arrays)

    return write


GOOD_CSR = dict(
    indptr=np.array([0, 1, 2, 2]), indices=np.array([1, 2]), weights=np.array([1.0, 2.0])
)

# (file name or None, file content (bytes, text or writer; None: no file), extra
#  arguments, exit status, fragment expected in the message)
BAD_RUNS = {
    "missing file": ("absent.gr", None, [], 1, "No such file"),
    "directory": ("folder.gr", "mkdir", [], 1, "Is a directory"),
    "unknown extension": ("graph.txt", "1 2 3\n", [], 1, "unknown graph file extension"),
    "empty gr": ("graph.gr", "", [], 1, "empty"),
    "empty mtx": ("graph.mtx", "", [], 1, "empty"),
    "gr garbage line": ("graph.gr", GR_HEADER + "a 1 2 3\nhello world\n", [], 1, "line 3"),
    "gr garbage first": ("graph.gr", "hello\n" + GR_HEADER, [], 1, "line 1"),
    "gr no problem line": ("graph.gr", "c only comments\n", [], 1, "no problem line"),
    "gr bad problem line": ("graph.gr", "p max 3 2\n", [], 1, "problem line"),
    "gr second problem line": (
        "graph.gr", GR_HEADER + "a 1 2 3\np sp 3 1\n", [], 1, "line 3: a second"),
    "gr vertex 0": ("graph.gr", GR_HEADER + "a 1 2 3\na 0 2 1\n", [], 1, "line 3"),
    "gr vertex above N": ("graph.gr", GR_HEADER + "a 1 2 3\na 1 4 1\n", [], 1, "1..3"),
    "gr fractional vertex": ("graph.gr", GR_HEADER + "a 1.5 2 3\na 1 2 1\n", [], 1, "line 2"),
    "gr missing weight": ("graph.gr", GR_HEADER + "a 1 2 3\na 1 2\n", [], 1, "line 3"),
    "gr word weight": ("graph.gr", GR_HEADER + "a 1 2 3\na 1 2 x\n", [], 1, "'x'"),
    "gr too few arcs": ("graph.gr", "p sp 3 3\na 1 2 3\na 2 3 1\n", [], 1, "declares 3 arcs"),
    "gr too many arcs": ("graph.gr", "p sp 3 1\na 1 2 3\na 2 3 1\n", [], 1, "declares 1 arcs"),
    "gr not gzip": ("graph.gr.gz", GR_HEADER, [], 1, "gzip"),
    "gr negative weight": ("graph.gr", GR_HEADER + "a 1 2 3\na 2 3 -1\n", [], 1, "negative"),
    "mtx no banner": ("graph.mtx", "3 3 1\n1 2 1\n", [], 1, "banner"),
    "mtx array": ("graph.mtx", "%%MatrixMarket matrix array real general\n", [], 1, "array"),
    "mtx complex": (
        "graph.mtx", "%%MatrixMarket matrix coordinate complex general\n", [], 1, "complex"),
    "mtx not square": (
        "graph.mtx", "%%MatrixMarket matrix coordinate real general\n3 4 0\n", [], 1, "square"),
    "mtx index above N": (
        "graph.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 1\n4 1 2\n", [], 1,
        "line 3"),
    "mtx entry count": (
        "graph.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 2 2\n", [], 1,
        "declares 2 entries"),
    "mtx no size line": (
        "graph.mtx", "%%MatrixMarket matrix coordinate real general\n% only\n", [], 1, "size"),
    "mtx nan weight": (
        "graph.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 1\n1 2 nan\n", [], 1,
        "NaN"),
    "npz missing key": (
        "graph.npz", npz_file(indptr=GOOD_CSR["indptr"], indices=GOOD_CSR["indices"]), [], 1,
        "missing array 'weights'"),
    "npz garbage": ("graph.npz", "not an archive", [], 1, "not a valid .npz"),
    "npz float indices": (
        "graph.npz", npz_file(**{**GOOD_CSR, "indices": np.array([1.0, 2.0])}), [], 1,
        "dtype"),
    "npz malformed csr": (
        "graph.npz", npz_file(**{**GOOD_CSR, "indptr": np.array([0, 2, 1, 2])}), [], 1, ""),
    "npz malformed csr, undirected": (
        "graph.npz", npz_file(**{**GOOD_CSR, "indptr": np.array([1, 2, 3, 3])}), ["--undirected"], 1,
        "indptr[-1] must equal len(indices)"),
    "source too big": ("graph.npz", npz_file(**GOOD_CSR), ["--source", 3], 2, "out of range"),
    "source negative": ("graph.npz", npz_file(**GOOD_CSR), ["--source", -1], 2, "out of range"),
    "source huge": ("graph.npz", npz_file(**GOOD_CSR), ["--source", 2**70], 2, "out of range"),
    "graph and grid": ("graph.npz", npz_file(**GOOD_CSR), ["--grid", 2, 2], 2, "not both"),
    "output dir missing": (
        "graph.npz", npz_file(**GOOD_CSR), ["--output", "no/such/dir.npz"], 1, "No such file"),
}


@pytest.mark.parametrize("name", list(BAD_RUNS))
def test_bad_input_gives_one_line_error(name, tmp_path, capsys, monkeypatch):
    file_name, content, extra, status, fragment = BAD_RUNS[name]
    monkeypatch.chdir(tmp_path)
    path = tmp_path / file_name
    if content == "mkdir":
        path.mkdir()
    elif callable(content):
        content(path)
    elif content is not None:
        path.write_text(content)

    code, out, err = run(capsys, path, *extra)
    assert code == status
    assert out == ""
    assert "Traceback" not in err
    assert err.endswith("\n") and err.count("\n") == 1
    assert err.startswith("quorvandelix: error: ")
    assert fragment in err


@pytest.mark.parametrize(
    "argv",
    [
        ["--grid", "0", "5"],
        ["--grid", "3"],
        ["--grid", "x", "5"],
        ["--algorithm", "nope"],
        ["--source", "abc"],
        ["a.gr", "b.gr"],
        ["--frobnicate"],
    ],
)
def test_usage_errors_exit_2(argv, capsys):
    code, out, err = run(capsys, *argv)
    assert code == 2
    assert out == ""
    assert "quorvandelix: error:" in err and "Traceback" not in err


def test_version_is_the_package_version(capsys):
    assert run(capsys, "--version") == (0, f"quorvandelix {quorvandelix.__version__}\n", "")


def test_help_exits_0_and_lists_algorithms(capsys):
    code, out, _ = run(capsys, "--help")
    assert code == 0
    assert "--algorithm NAME" in out
    assert "bmssp, dijkstra, or variant:NAME" in " ".join(out.split())
    assert "--grid ROWS COLS" in out


@pytest.mark.parametrize(
    "name, forced",
    [("tuned", []), ("fast", []), ("notransform", ["--k", 3, "--t", 2]), ("hybrid:-1:0", ["--k", 1, "--t", 1])],
)
def test_variant_algorithm_matches_dijkstra(name, forced, tmp_path, capsys):
    expected, result = tmp_path / "dijkstra.npz", tmp_path / "variant.npz"
    assert run(capsys, "--grid", 6, 7, "--source", 4, "--output", expected)[0] == 0
    code, out, err = run(capsys, "--grid", 6, 7, "--source", 4, "--algorithm", f"variant:{name}",
                         "--seed", 9, *forced, "--output", result)
    assert (code, err) == (0, "")
    assert summary(out)["algorithm"] == f"variant:{name} from source 4"
    with np.load(expected) as want, np.load(result) as got:
        np.testing.assert_array_equal(got["distances"], want["distances"])


@pytest.mark.parametrize(
    "argv, fragment",
    [
        (["--algorithm", "variant:Fast"], 'argument --algorithm: unknown bmssp variant "Fast"; known: '
                                          '["tuned", "hybrid", "simpleq", "lazypiv", "notransform", "fast"]'),
        (["--algorithm", "variant:a\nb"], 'unknown bmssp variant "a\\nb"'),
        (["--algorithm", "variant:"], 'unknown bmssp variant ""'),
        (["--algorithm", "variant:fast", "--k", "-1", "--t", "2"], "argument --k: must be from 0 to 2**64-1, got -1"),
        (["--algorithm", "variant:fast", "--k", "2", "--t", str(2**64)],
         f"argument --t: must be from 0 to 2**64-1, got {2**64}"),
        (["--algorithm", "bmssp", "--seed", "-1"], "argument --seed: must be from 0 to 2**64-1, got -1"),
        (["--algorithm", "bmssp", "--seed", "x"], "argument --seed: invalid integer: 'x'"),
    ],
)
def test_variant_usage_errors(argv, fragment, capsys):
    code, out, err = run(capsys, "--grid", 2, 2, *argv)
    assert (code, out) == (2, "")
    last = err.splitlines()[-1]  # argparse's own errors come after the usage lines
    assert last.startswith("quorvandelix: error: ") and fragment in last
    assert "Traceback" not in err


@pytest.mark.parametrize(
    "seconds, text",
    [
        (0.0, "0.000 ms"),
        (0.0001234, "0.123 ms"),
        (0.01234, "12.3 ms"),
        (0.5, "500 ms"),
        (1.5, "1.50 s"),
        (42.0, "42.0 s"),
        (300.0, "5.00 min"),
    ],
)
def test_format_duration(seconds, text):
    assert cli.format_duration(seconds) == text


@pytest.mark.parametrize("algorithm", ["dijkstra", "bmssp", "variant:tuned", "variant:hybrid:0:2"])
def test_several_sources_give_one_row_each(algorithm, tmp_path, capsys, arcs):
    path, matrix = make_file("npz", tmp_path, arcs)
    out_file = tmp_path / "rows.npz"
    sources = [SOURCE, 0, 35, SOURCE, 39]
    code, out, err = run(capsys, path, "--algorithm", algorithm, "--seed", 5,
                         "--sources", ",".join(map(str, sources)), "--output", out_file)
    assert (code, err) == (0, "")

    with np.load(out_file) as saved:
        distances, predecessors = saved["distances"], saved["predecessors"]
        np.testing.assert_array_equal(saved["sources"], sources)
    assert distances.shape == predecessors.shape == (5, N)
    expected = scipy_dijkstra(matrix, indices=sources)
    np.testing.assert_allclose(distances, expected, rtol=1e-12)
    for row, source in enumerate(sources):
        check_predecessors(distances[row], predecessors[row], matrix, source)
    info = summary(out)
    assert info["algorithm"] == f"{algorithm} from 5 sources"
    assert info["sources"] == "2, 0, 35, 2, 39"
    reachable = np.isfinite(expected).sum(axis=1)
    assert info["reachable from the first source"] == f"{reachable[0]} of {N}"
    assert float(info["reachable on average"].split(" of ")[0]) == pytest.approx(reachable.mean())
    assert {"computation time", "time per source"} <= set(info)


def test_random_sources_are_fixed_and_listed_briefly(tmp_path, capsys):
    saved = []
    for name in ("a.npz", "b.npz"):
        code, out, _ = run(capsys, "--grid", 3, 4, "--random-sources", 30, "--output", tmp_path / name)
        assert code == 0
        with np.load(tmp_path / name) as arrays:
            saved.append((arrays["sources"], arrays["distances"]))
    (sources, distances), (again, _) = saved
    np.testing.assert_array_equal(sources, again)
    assert sources.shape == (30,) and sources.min() >= 0 and sources.max() < 12
    assert len(set(sources.tolist())) < 30  # drawn with repeats
    indptr, indices, weights = grid_graph(3, 4, seed=DEFAULT_SEED)
    matrix = sp.csr_matrix((weights, indices, indptr), shape=(12, 12))
    np.testing.assert_allclose(distances, scipy_dijkstra(matrix, indices=sources), rtol=1e-12)
    listed = summary(out)["sources"]
    assert listed == ", ".join(map(str, sources[:8])) + ", ..."


@pytest.mark.parametrize(
    "argv, status, fragment",
    [
        (["--grid", 3, 4, "--sources", "0,12,-1"], 2, "error: source 12 is out of range for graph with 12 vertices"),
        (["--grid", 3, 4, "--sources=-1,2"], 2, "error: source -1 is out of range for graph with 12 vertices"),
        (["--grid", 3, 4, "--sources", f"1,{2**70}"], 2, f"source {2**70} is out of range"),
        (["--grid", 3, 4, "--sources", "1,,2"], 2, "invalid source list: '1,,2'"),
        (["--grid", 3, 4, "--sources", ""], 2, "invalid source list: ''"),
        (["--grid", 3, 4, "--sources", "1", "--source", "2"], 2, "not allowed with argument"),
        (["--grid", 3, 4, "--sources", "1", "--random-sources", "2"], 2, "not allowed with argument"),
        (["--grid", 3, 4, "--random-sources", "0"], 2, "must be at least 1"),
    ],
)
def test_several_sources_usage_errors(argv, status, fragment, capsys):
    code, out, err = run(capsys, *argv)
    assert (code, out) == (status, "")
    assert fragment in err and "Traceback" not in err


@pytest.mark.parametrize("algorithm", ["dijkstra", "bmssp"])
def test_several_sources_bad_graph_is_one_line(algorithm, tmp_path, capsys):
    path = tmp_path / "graph.npz"
    npz_file(**{**GOOD_CSR, "weights": np.array([1.0, np.inf if algorithm == "bmssp" else -1.0])})(path)
    code, out, err = run(capsys, path, "--algorithm", algorithm, "--sources", "0,1")
    assert (code, out) == (1, "")
    assert err == "quorvandelix: error: negative or NaN edge weight encountered; weights must be >= 0\n"


# ------------------------------------------------------ limits, targets, undirected


@pytest.mark.parametrize("sources", [["--source", SOURCE], ["--sources", f"{SOURCE},0,35"]])
def test_limit_target_and_undirected_match_scipy(sources, tmp_path, capsys, arcs):
    path, matrix = make_file("npz", tmp_path, arcs)
    rows = [SOURCE] if sources[0] == "--source" else [SOURCE, 0, 35]
    full = scipy_dijkstra(matrix, indices=rows)
    cases = [
        (["--limit", 30], scipy_dijkstra(matrix, indices=rows, limit=30)),
        (["--limit", 0], scipy_dijkstra(matrix, indices=rows, limit=0)),
        (["--undirected"], scipy_dijkstra(matrix, indices=rows, directed=False)),
        (["--undirected", "--limit", 12.25], scipy_dijkstra(matrix, indices=rows, directed=False, limit=12.25)),
    ]
    for extra, want in cases:
        out_file = tmp_path / "out.npz"
        code, out, err = run(capsys, path, *sources, *extra, "--output", out_file)
        assert (code, err) == (0, ""), extra
        with np.load(out_file) as saved:
            np.testing.assert_array_equal(saved["distances"].reshape(want.shape), want)

    target = int(np.argmax(np.where(np.isfinite(full[0]), full[0], -1)))  # the farthest reachable vertex
    out_file = tmp_path / "out.npz"
    code, out, err = run(capsys, path, *sources, "--target", target, "--output", out_file)
    assert (code, err) == (0, "")
    with np.load(out_file) as saved:
        got = saved["distances"].reshape(full.shape)
    settled = np.isfinite(got)
    np.testing.assert_array_equal(got[settled], full[settled])
    assert got[0, target] == full[0, target]
    whence = "" if sources[0] == "--source" else " from the first source"
    assert summary(out)[f"distance to target {target}{whence}"] == f"{full[0, target]:.10g}"
    code, out, err = run(capsys, path, *sources, "--limit", 12.25)
    assert (code, err, summary(out)["limit"]) == (0, "", "12.25")


def test_progress_bar_only_when_asked_or_on_a_terminal(tmp_path, capsys, monkeypatch):
    saved = {}
    for flag in ("--progress", "--no-progress", None):
        out_file = tmp_path / f"{flag}.npz"
        code, _, err = run(capsys, "--grid", 5, 6, "--random-sources", 50, "--output", out_file,
                           *([flag] if flag else []))
        assert code == 0
        assert ("/50 [" in err) == (flag == "--progress")  # stderr is not a terminal here
        with np.load(out_file) as arrays:
            saved[flag] = arrays["distances"].tobytes(), arrays["predecessors"].tobytes()
    assert saved["--progress"] == saved["--no-progress"] == saved[None]
    monkeypatch.setattr(cli.sys.stderr, "isatty", lambda: True, raising=False)
    assert cli._progress_wanted(cli.build_parser().parse_args([]))


@pytest.mark.parametrize(
    "argv, fragment",
    [
        (["--k", 2], "--k needs --t: a variant's parameters are forced together"),
        (["--algorithm", "variant:tuned", "--t", 2], "--t needs --k"),
        (["--k", 2, "--t", 2], "--k and --t force the parameters of a variant:NAME algorithm; dijkstra has none"),
        (["--algorithm", "bmssp", "--k", 2, "--t", 2], "; bmssp has none"),
        (["--algorithm", "bmssp", "--limit", 3], "--limit needs --algorithm dijkstra, not bmssp"),
        (["--algorithm", "variant:fast", "--target", 3], "--target needs --algorithm dijkstra, not variant:fast"),
        (["--limit", -1], "argument --limit: must be a distance >= 0, got -1"),
        (["--limit", "nan"], "argument --limit: must be a distance >= 0, got nan"),
        (["--limit", "far"], "argument --limit: invalid distance: 'far'"),
        (["--target", 12], "target 12 is out of range for graph with 12 vertices"),
        (["--sources", "0,1", "--target", -1], "target -1 is out of range for graph with 12 vertices"),
        (["--target", 10**23], f"target {10**23} is out of range for graph with 12 vertices"),
        (["--algorithm", "variant:hybrid:4"], "hybrid level 4 is beyond this graph's recursion, whose levels run "
                                              "from 3 down to 0"),
        (["--algorithm", "variant:hybrid:5:9", "--k", 1, "--t", 2], "hybrid level 5 is beyond this graph's "
                                                                    "recursion, whose levels run from 4 down to 0"),
    ],
)
def test_ignored_or_contradicting_options_are_usage_errors(argv, fragment, capsys):
    code, out, err = run(capsys, "--grid", 3, 4, *argv)
    assert (code, out) == (2, "")
    assert err.splitlines()[-1].startswith("quorvandelix: error: ") and fragment in err
    assert "Traceback" not in err


@pytest.mark.parametrize(
    "name, k, t, levels",
    # 3 x 4 grid: N = 2m = 68 nodes, L = log2 68 = 6.09, t = floor(L^(2/3)) = 3
    [("variant:hybrid:3", 0, 0, 3), ("variant:hybrid:4:7", 1, 2, 4), ("variant:hybrid:x", 0, 0, 3),
     ("variant:hybrid:-4", 0, 0, 3), ("variant:hybrid:+3", 0, 0, 3), ("variant:hybrid:99999999999", 0, 0, 3)],
)
def test_hybrid_levels_up_to_the_top_run(name, k, t, levels, capsys):
    indptr, indices, _ = grid_graph(3, 4, seed=DEFAULT_SEED)
    assert cli.engine_levels(indptr, indices, k, t) == levels
    forced = ["--k", k, "--t", t] if k else []
    code, _, err = run(capsys, "--grid", 3, 4, "--algorithm", name, *forced)
    assert (code, err) == (0, "")


def test_hybrid_level_is_bounded_by_the_graph_after_undirected(tmp_path, capsys):
    # 2 vertices and one arc: 2 nodes, one level above the leaves; both ways, 4 nodes and two
    path = tmp_path / "two.gr"
    path.write_text("p sp 2 1\na 1 2 1\n")
    code, _, err = run(capsys, path, "--algorithm", "variant:hybrid:2")
    assert code == 2 and "whose levels run from 1 down to 0" in err
    code, out, _ = run(capsys, path, "--algorithm", "variant:hybrid:2", "--undirected")
    assert code == 0 and summary(out)["reachable"] == "2 of 2"
