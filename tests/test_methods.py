"""The method registry: what it names agrees with the native module, and the README's
method table, the command line's help and shortest_paths all read it."""

import json
import os
import re

import numpy as np
import pytest

from quorvandelix import _quorvandelix as native
from quorvandelix import cli, methods, shortest_paths
from quorvandelix.graphs import grid_graph

README = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")


def native_variant_names():
    """The names the native module lists in its message for a name it does not know."""
    one_vertex = (np.zeros(2, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0))
    with pytest.raises(ValueError) as info:
        native.bmssp_variant(*one_vertex, 0, "")
    return json.loads(re.search(r"known: (\[.*\])$", str(info.value)).group(1))


def test_the_registry_names_every_native_variant():
    registered = [name for name in methods.variant_names() if not name.startswith(methods.HYBRID_PREFIX)]
    assert registered == native_variant_names()


def readme_table():
    lines = ["| method | what it runs | options |", "|---|---|---|"]
    for name, method in methods.METHODS.items():
        options = ", ".join(f"`{option}`" for option in method.options) or "-"
        lines.append(f"| `{name}` | {method.help} | {options} |")
    return "\n".join(lines) + "\n"


def test_the_readme_table_is_the_registry():
    with open(README, encoding="utf-8") as handle:
        assert readme_table() in handle.read()


def test_every_method_runs_and_matches_dijkstra_through_both_front_doors(tmp_path, capsys):
    graph = grid_graph(4, 5, seed=3)
    want = shortest_paths(graph, [0, 7])
    for name, method in methods.METHODS.items():
        got = shortest_paths(graph, [0, 7], method=name)
        np.testing.assert_array_equal(got[0], want[0], err_msg=name)
        assert all(option in {"seed", "k", "t", "limit", "targets", "min_only"} for option in method.options)
        out = tmp_path / "rows.npz"
        assert cli.main(["--grid", "4", "5", "--algorithm", name, "--sources", "0,7", "--output", str(out)]) == 0
        with np.load(out) as saved:
            np.testing.assert_array_equal(saved["distances"], shortest_paths(grid_graph(4, 5, seed=1), [0, 7])[0])
    capsys.readouterr()
    help_text = _help(capsys)
    for name, method in methods.METHODS.items():
        assert f"  {name}: " in help_text
    assert ", ".join(methods.variant_names()) in " ".join(help_text.split())


def _help(capsys):
    with pytest.raises(SystemExit):
        cli.build_parser().parse_args(["--help"])
    return capsys.readouterr().out


@pytest.mark.parametrize(
    "method, message",
    [
        ("bfs", "unknown method 'bfs'; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
        ("variant:", "unknown method 'variant:'; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
        (None, "unknown method None; expected 'dijkstra', 'bmssp' or 'variant:NAME'"),
    ],
)
def test_lookup_refuses_what_it_does_not_name(method, message):
    with pytest.raises(ValueError) as info:
        methods.lookup(method)
    assert str(info.value) == message


def test_options_decide_which_keywords_a_method_takes():
    assert methods.takers("limit") == methods.takers("targets") == methods.takers("min_only") == ("dijkstra",)
    assert set(methods.takers("k")) == {name for name in methods.METHODS if name.startswith("variant:")}
    with pytest.raises(ValueError, match=r"^limit= needs method='dijkstra', not method='variant:fast'"):
        shortest_paths(grid_graph(2, 2, seed=1), 0, method="variant:fast", limit=1.0)


def test_a_new_method_is_one_entry(monkeypatch, capsys):
    calls = []

    def single(graph, source, options):
        calls.append(source)
        return methods.METHODS["dijkstra"].single(graph, source, options)

    def multi(graph, sources, options):
        calls.append(sources.tolist())
        return methods.METHODS["dijkstra"].multi(graph, sources, options)

    monkeypatch.setitem(methods.METHODS, "mine", methods.Method("mine", "a new method", single, multi))
    graph = grid_graph(3, 3, seed=1)
    np.testing.assert_array_equal(shortest_paths(graph, 4, method="mine")[0], shortest_paths(graph, 4)[0])
    shortest_paths(graph, [1, 2], method="mine")
    assert cli.main(["--grid", "3", "3", "--algorithm", "mine", "--sources", "5,6"]) == 0
    assert calls == [4, [1, 2], [5, 6]]
    with pytest.raises(ValueError, match=r"^unknown method 'x'; expected 'dijkstra', 'bmssp', 'mine' or "):
        shortest_paths(graph, 0, method="x")
    assert "  mine: a new method" in _help(capsys)
