"""Output of the suite: a plain-text table, a JSON file of all figures, PNG plots, and
the headline table shown in the README."""

from __future__ import annotations

import json
import re
from pathlib import Path
from typing import Any, Dict, List, Optional

README_BEGIN = "<!-- benchmark-suite:begin -->"
README_END = "<!-- benchmark-suite:end -->"
HEADLINE_PEERS = ["scipy", "igraph", "networkit", "rustworkx"]
COMMAND = "make bench"


def _case_key(case: Dict[str, Any]) -> str:
    return f"{case['family']} {case['label']}"


def _seconds(value: Optional[float]) -> str:
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:.0f}s"
    if value >= 1:
        return f"{value:.2f}s"
    if value >= 0.001:
        return f"{value * 1000:.1f}ms"
    return f"{value * 1e6:.0f}us"


def _ratio(value: Optional[float]) -> str:
    return "-" if value is None else (f"{value:.1f}" if value >= 10 else f"{value:.2f}")


def _inexact(entry: Dict[str, Any]) -> str:
    """"≈" for an entry whose distances passed only within the tolerance."""
    return "≈" if entry["check"] not in ("reference", "exact") else ""


def _implementations(cases: List[Dict[str, Any]]) -> List[str]:
    names: List[str] = []
    for case in cases:
        for entry in case["entries"]:
            if entry["name"] not in names:
                names.append(entry["name"])
    return names


def _entry(case: Dict[str, Any], name: str) -> Optional[Dict[str, Any]]:
    for entry in case["entries"]:
        if entry["name"] == name:
            return entry
    return None


def _matrix(cases, names, value, fmt, title) -> List[str]:
    ordered = sorted(cases, key=lambda c: (c["family"], c["m"]))
    width = 11
    lines = [title, f"{'':<26}" + "".join(f"{_case_key(c):>{width}}" for c in ordered)]
    for name in names:
        cells = []
        for case in ordered:
            entry = _entry(case, name)
            cells.append(fmt(value(entry)) if entry else "")
        lines.append(f"{name:<26}" + "".join(f"{cell:>{width}}" for cell in cells))
    return lines


def text_report(results: Dict[str, Any]) -> str:
    meta = results["meta"]
    lines = [
        f"quorvandelix benchmark suite, {meta['date']}, {meta['elapsed_s']:.0f} s",
        f"machine: {meta['cpu_model']}, os.cpu_count()={meta['cpu_count']}, "
        f"cores available={meta.get('cpus_available')}, "
        f"{meta['memory_gib']:.0f} GiB; load average (1, 5, 15 min) at start "
        f"{_loads(meta['load_start'])}, at end {_loads(meta['load_end'])}",
        "versions: " + ", ".join(f"{k} {v}" for k, v in meta["versions"].items() if v),
    ]
    if meta["missing_peers"]:
        lines.append("missing peers: " + "; ".join(f"{k} ({v})" for k, v in meta["missing_peers"].items()))
    lines += [
        f"command: {meta['command']}",
        "",
        "Single source. Search time only (each library's graph object is built beforehand,",
        "timed apart in the details). Median over interleaved rounds; entries whose checked",
        f"run exceeded {meta['settings']['slow_s']} s are timed once. BMSSP and its variants run",
        f"up to {meta['max_bmssp_edges']:,.0f} arcs only, networkx up to 200,000: they are much slower.",
        "",
    ]
    cases = results["single_source"]
    names = _implementations(cases)
    lines += _matrix(cases, names, lambda e: e["median_s"], _seconds, "Median seconds")
    lines.append("")
    lines += _matrix(cases, names, lambda e: e["ratio"], _ratio,
                     "Time / time of ours dijkstra (above 1: slower than ours)")
    lines += ["", "Details", f"{'graph':<11} {'implementation':<26} {'build s':>8} {'first s':>8} "
              f"{'median s':>9} {'ratio':>7} {'runs':>4}  check"]
    for case in cases:
        lines.append(f"{_case_key(case)}: n={case['n']} m={case['m']} ({case['parameters']}), "
                     f"source {case['source']} reaches {case['reached']}")
        for e in case["entries"]:
            lines.append(f"{'':<11} {e['name']:<26} {_seconds(e['build_s']):>8} {_seconds(e['first_s']):>8} "
                         f"{_seconds(e['median_s']):>9} {_ratio(e['ratio']):>7} {e['repeats']:>4}  {e['check']}")
    if results["multi_source"]:
        lines += ["", "Multi-source. speed-up = (ours, one source after another) / time; "
                  "/ours multi = time / ours *_multisource",
                  f"{'graph':<11} {'implementation':<28} {'thr':>3} {'median s':>9} {'speed-up':>9} "
                  f"{'/ours multi':>11} {'runs':>4}  check"]
        for case in results["multi_source"]:
            lines.append(f"{_case_key(case)}: n={case['n']} m={case['m']}, {case['k']} sources "
                         f"({case['algorithm']}), {case['reached_mean']:.0f} vertices reached per source")
            for e in case["entries"]:
                lines.append(f"{'':<11} {e['name']:<28} {e['threads']:>3} {_seconds(e['median_s']):>9} "
                             f"{_ratio(e['speedup']):>9} {_ratio(e['ratio']):>11} {e['repeats']:>4}  {e['check']}")
    return "\n".join(lines) + "\n"


def _loads(loads: List[float]) -> str:
    return ", ".join(f"{x:.2f}" for x in loads)


def headline_markdown(results: Dict[str, Any], figure: str) -> str:
    """The README's table: ratios to our dijkstra at the two largest sizes of each family."""
    meta = results["meta"]
    cases = results["single_source"]
    labels = sorted({c["label"] for c in cases}, key=float)[-2:]
    rows = [c for c in sorted(cases, key=lambda c: (c["family"], c["m"])) if c["label"] in labels]
    peers = [p for p in HEADLINE_PEERS if any(_entry(c, p) for c in rows)]
    header = ["graph", "arcs", "ours dijkstra"] + [f"{p} ×" for p in peers] + ["ours bmssp ×"]
    lines = [f"![Search time against arcs]({figure})", "",
             "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for case in rows:
        cells = [case["family"], f"{case['m']:,}", _seconds(_entry(case, "ours dijkstra")["median_s"])]
        for name in peers + ["ours bmssp"]:
            entry = _entry(case, name)
            cells.append(_ratio(entry["ratio"]) + _inexact(entry) if entry and entry["ratio"] else "–")
        lines.append("| " + " | ".join(cells) + " |")
    multi = [c for c in results["multi_source"] if c["algorithm"] == "dijkstra"]
    inexact = any(_inexact(e) for c in rows for e in c["entries"])
    lines += ["", "Ratios are the peer's median search time over ours (above 1: ours is faster); "
              "graph construction is excluded. BMSSP runs up to 10^6 arcs only."
              + (" ≈: distances within the tolerance, not bit for bit." if inexact else "")]
    if multi:
        lines += ["", "| graph | sources | ours multi-source | speed-up over one by one | "
                  "scipy × | igraph × | networkit SPSP × |", "|---|---|---|---|---|---|---|"]
        for case in multi:
            first = case["entries"][0]
            cells = [f"{case['family']} {case['m']:,} arcs", str(case["k"]), _seconds(first["median_s"]),
                     _ratio(first["speedup"])]
            for name in ("scipy multi", "igraph multi", "networkit SPSP"):
                entry = _entry(case, name)
                cells.append(_ratio(entry["ratio"]) if entry and entry["ratio"] else "–")
            lines.append("| " + " | ".join(cells) + " |")
    threads = meta.get("cpus_available") or meta["cpu_count"]
    lines += ["", f"Measured {meta['date'][:10]} on {meta['cpu_model']} ({threads} threads), "
              f"load average {_loads(meta['load_start'])} at start, {_loads(meta['load_end'])} at end. "
              f"Regenerate with `{COMMAND}` (about {meta['elapsed_s'] / 60:.0f} minutes); "
              "all figures land in `bench/results/`."]
    return "\n".join(lines) + "\n"


_COLOURS = {
    "ours dijkstra": "black", "ours bmssp": "tab:red", "scipy": "tab:blue", "igraph": "tab:orange",
    "networkit": "tab:green", "rustworkx": "tab:purple", "networkx": "tab:brown",
}


def plot_times(results: Dict[str, Any], path: Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cases = results["single_source"]
    families = sorted({c["family"] for c in cases}, key=["grid", "random", "rmat"].index)
    names = _implementations(cases)
    others = [name for name in names if name not in _COLOURS]
    shades = plt.get_cmap("plasma")([0.08 + 0.8 * i / max(1, len(others) - 1) for i in range(len(others))])
    colours = dict(_COLOURS, **dict(zip(others, shades)))
    titles = {"grid": "road-like grid", "random": "random, 8 out-arcs", "rmat": "R-MAT (Graph500)"}
    fig, axes = plt.subplots(1, len(families), figsize=(4.2 * len(families), 4.2), sharey=True,
                             squeeze=False)
    for ax, family in zip(axes[0], families):
        rows = sorted((c for c in cases if c["family"] == family), key=lambda c: c["m"])
        for name in names:
            points = [(c["m"], e["median_s"]) for c in rows
                      for e in [_entry(c, name)] if e and e["median_s"]]
            if not points:
                continue
            variant = name.startswith("ours ") and name not in ("ours dijkstra", "ours bmssp")
            ax.plot(*zip(*points), marker="o", markersize=3, color=colours[name],
                    linewidth=2.2 if name == "ours dijkstra" else (0.9 if variant else 1.4),
                    linestyle="--" if variant else "-", label=name)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(titles.get(family, family), fontsize=10)
        ax.set_xlabel("arcs")
        ax.grid(True, which="major", linewidth=0.4, alpha=0.6)
    axes[0][0].set_ylabel("search time, s (median)")
    handles, labels = [], []
    for ax in axes[0]:
        for h, l in zip(*ax.get_legend_handles_labels()):
            if l not in labels:
                handles.append(h)
                labels.append(l)
    fig.legend(handles, labels, loc="center right", fontsize=8, frameon=False)
    fig.suptitle("Single-source shortest paths: search time (graph construction excluded)", fontsize=11)
    fig.tight_layout(rect=(0, 0, 0.84, 1))
    fig.savefig(path, dpi=80, pil_kwargs={"optimize": True})
    plt.close(fig)


def plot_multisource(results: Dict[str, Any], path: Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    groups = [(alg, [c for c in results["multi_source"] if c["algorithm"] == alg])
              for alg in ("dijkstra", "bmssp")]
    groups = [(alg, cases) for alg, cases in groups if cases]
    if not groups:
        return
    fig, axes = plt.subplots(1, len(groups), figsize=(5.4 * len(groups), 4.0), squeeze=False)
    for ax, (algorithm, cases) in zip(axes[0], groups):
        names = _implementations(cases)
        width = 0.8 / len(names)
        for i, name in enumerate(names):
            values = [(_entry(c, name) or {}).get("speedup") or 0.0 for c in cases]
            ax.bar([j + i * width for j in range(len(cases))], values, width, label=name,
                   color=_COLOURS.get(name.split(" x")[0].replace(" multi", "").replace(" SPSP", "")
                                      .replace("_multisource", ""), None)
                   if "sequential" not in name else "lightgrey",
                   edgecolor="black", linewidth=0.4, hatch="//" if "_multisource" in name else None)
        ax.set_xticks([j + 0.4 - width / 2 for j in range(len(cases))])
        ax.set_xticklabels([f"{c['family']}\n{c['m']:,} arcs" for c in cases], fontsize=8)
        ax.axhline(1.0, color="black", linewidth=0.6)
        ax.set_ylabel("speed-up over ours, one source at a time", fontsize=9)
        ax.set_title(f"{algorithm}: {cases[0]['k']} sources, {cases[0]['entries'][0]['threads']} threads "
                     f"for ours", fontsize=10)
        ax.legend(fontsize=7, frameon=False, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=3)
    fig.suptitle("Multi-source shortest paths: speed-up (higher is better)", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=80, bbox_inches="tight", pil_kwargs={"optimize": True})
    plt.close(fig)


def write_all(results: Dict[str, Any], out_dir: Path, publish_dir: Optional[Path],
              readme: Optional[Path]) -> List[Path]:
    """Writes the results; with ``publish_dir``, also the README's figures and table."""
    out_dir.mkdir(parents=True, exist_ok=True)
    written = []
    json_path = out_dir / "results.json"
    json_path.write_text(json.dumps(results, indent=1) + "\n")
    table_path = out_dir / "table.txt"
    table_path.write_text(text_report(results))
    written += [json_path, table_path]
    for directory in [out_dir] + ([publish_dir] if publish_dir else []):
        directory.mkdir(parents=True, exist_ok=True)
        plot_times(results, directory / "time_vs_edges.png")
        plot_multisource(results, directory / "multisource.png")
        written += [directory / "time_vs_edges.png", directory / "multisource.png"]
    headline = headline_markdown(results, "time_vs_edges.png")
    (out_dir / "headline.md").write_text(headline)
    written.append(out_dir / "headline.md")
    if publish_dir:
        (publish_dir / "headline.md").write_text(headline)
        written.append(publish_dir / "headline.md")
        figure = (publish_dir / "time_vs_edges.png").resolve().relative_to(readme.resolve().parent) \
            if readme is not None else None
        if readme is not None and update_readme(readme, headline_markdown(results, figure.as_posix())):
            written.append(readme)
    return written


def update_readme(readme: Path, block: str) -> bool:
    """Replaces the text between the README's markers; False if they are missing."""
    text = readme.read_text()
    pattern = re.compile(re.escape(README_BEGIN) + r".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        return False
    readme.write_text(pattern.sub(lambda _: f"{README_BEGIN}\n{block}{README_END}", text, count=1))
    return True
