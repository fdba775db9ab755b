"""The engine's outputs on a fixed table of graphs, pinned: distances,
predecessors and settlement logs of every BMSSP entry point and variant must
stay bit for bit what they were whenever the engine's internals change."""

import json
import pathlib

import quorvandelix as qv

from engine_fingerprints import fingerprints

EXPECTED = json.loads((pathlib.Path(__file__).parent / "engine_fingerprints.json").read_text())


def test_every_fingerprint_is_unchanged():
    actual = fingerprints(qv)
    assert {g: row["input"] for g, row in actual.items()} == {g: row["input"] for g, row in EXPECTED.items()}, (
        "the graph generator changed: the pinned table no longer describes these inputs"
    )
    changed = [f"{g}: {case}" for g, row in EXPECTED.items() for case, digest in row.items()
               if actual[g].get(case) != digest]
    assert not changed, f"{len(changed)} outputs changed, first: {changed[:10]}"
    assert actual.keys() == EXPECTED.keys() and all(actual[g].keys() == EXPECTED[g].keys() for g in actual)
