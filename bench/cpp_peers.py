#!/usr/bin/env python3
"""The filter against C++ XML libraries, in one process, on the same bytes.

Run from the repository root (standard library only; FOLDER defaults to
../shared/corpus beside the repository root):

    python3 bench/cpp_peers.py [FOLDER] [--rounds N] [--quick]
                               [--no-instructions] [--no-profile]

Set-up, done by this script: the peers come from Debian's packages
(libpugixml-dev, libexpat1-dev, libxml2-dev), installed with apt-get when
their headers are missing (as root, or through sudo), and CMake 3.26 or later
and Ninja from PyPI into a virtual environment under build/bench-cpp/, both
through tools/setup_common.sh as for the tests. bench/peer_throughput.cpp is
built there as the wheel builds the extension (CMake's Release type: -O3
-DNDEBUG), plus -g for the profiles (GCC's code generation does not depend on
it).

What it measures (details in bench/peer_throughput.cpp):

- Throughput: every contender makes one pass over each size group of the
  folder's .svg files, repeated so that the filter's turn lasts about 20 ms;
  the contenders take turns, in an order rotated every round. A set's time in
  a round is the sum of its groups' pass times. For each set (< 1 KiB, 1-4 KiB,
  4-16 KiB, 16-64 KiB, > 64 KiB, < 2 KiB, all) the table gives MB/s at the
  median round and "filter / it", the filter's throughput over the
  contender's, which is the contender's time over the filter's in the same
  round: its median and its best (highest) value over the rounds.
- Instructions per byte, where valgrind is installed: each contender once
  over each group under callgrind (hardware counters, when perf can read
  them, are not needed for this and are not used).
- A least-squares fit of per-file costs to attributes, elements, bytes and
  one per document, for the filter, its reader and two pugixml modes: of the
  best times of a few rounds and, under callgrind, of instruction counts
  (which a shared machine does not disturb); and, on generated documents,
  the marginal instructions of one document, one element and one attribute
  of each of a dozen kinds.
- Where the filter's time goes by function: callgrind's instruction counts
  and, when `perf record` works, perf's sampled time.

Writes bench/out/cpp_report.md (also printed) and bench/out/cpp_results.json;
MB means 10^6 bytes, KiB 1024 bytes.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out"
BUILD = ROOT / "build" / "bench-cpp"

PACKAGES = {
    "libpugixml-dev": "/usr/include/pugixml.hpp",
    "libexpat1-dev": "/usr/include/expat.h",
    "libxml2-dev": "/usr/include/libxml2/libxml/xmlreader.h",
}

LABELS = {
    "memcpy": "memcpy (the floor)",
    "utf8": "UTF-8 validation (this reader's, skipping ASCII blocks)",
    "pugixml-minimal": "pugixml `parse_minimal`",
    "reader": "this reader alone",
    "pugixml-default": "pugixml `parse_default`",
    "filter": "**this filter**",
    "pugixml-default+save": "pugixml `parse_default` + save",
    "libxml2-reader": "libxml2 `xmlTextReader`",
    "libxml2-parse+dump": "libxml2 parse + dump",
    "expat": "expat, no-op handlers",
}

# Reported sets, each a union of the program's disjoint size groups.
SETS = [
    ("< 1 KiB", ["0-1K"]),
    ("1-4 KiB", ["1K-2K", "2K-4K"]),
    ("4-16 KiB", ["4K-16K"]),
    ("16-64 KiB", ["16K-64K"]),
    ("> 64 KiB", ["64K+"]),
    ("< 2 KiB", ["0-1K", "1K-2K"]),
    ("all", ["0-1K", "1K-2K", "2K-4K", "4K-16K", "16K-64K", "64K+"]),
]

# Targets, as the filter's throughput over the peer's.
TARGETS = [
    ("all", "pugixml-minimal", 0.8),
    ("< 2 KiB", "pugixml-default+save", 1.2),
]


def log(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


def run(cmd: list, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, check=True, **kwargs)


# --------------------------------------------------------------------------
# Set-up and build


def setup_common(script: str, *args: str, **kwargs) -> subprocess.CompletedProcess:
    """Runs `script` in bash with tools/setup_common.sh sourced, so that the
    packages and build tools come the same way as for the tests."""
    return run(["bash", "-c", f". tools/setup_common.sh && {script}", "bash", *args], cwd=ROOT, **kwargs)


def install_packages() -> None:
    missing = [name for name, header in PACKAGES.items() if not Path(header).exists()]
    if missing:
        log(f"installing {' '.join(missing)}")
        setup_common('install_debian_packages "$@"', *missing)


def build_tools() -> tuple[str, str]:
    venv = BUILD / "venv"
    log("CMake and Ninja in build/bench-cpp/venv")
    out = setup_common('use_build_tools "$1" >/dev/null && command -v cmake && command -v ninja', str(venv),
                       capture_output=True, text=True).stdout.split()
    return out[0], out[1]


def build() -> Path:
    cmake, ninja = build_tools()
    work = BUILD / "cmake"
    run([cmake, "-S", str(ROOT), "-B", str(work), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}",
         "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS=-g", "-DSVG_SIFT_BUILD_EXTENSION=OFF",
         "-DSVG_SIFT_BUILD_CLI=OFF", "-DSVG_SIFT_BUILD_PEER_BENCH=ON"], stdout=subprocess.DEVNULL)
    run([cmake, "--build", str(work), "-j", "4", "--target", "peer_throughput"], stdout=subprocess.DEVNULL)
    return work / "peer_throughput"


# --------------------------------------------------------------------------
# Measurements


def measure_times(binary: Path, folder: Path, rounds: int) -> dict:
    log(f"timing, {rounds} rounds")
    out = run([str(binary), "time", str(folder), "--rounds", str(rounds)], capture_output=True, text=True).stdout
    return json.loads(out)


def measure_files(binary: Path, folder: Path, rounds: int) -> dict:
    log(f"timing each file, {rounds} rounds")
    out = run([str(binary), "files", str(folder), "--rounds", str(rounds)], capture_output=True, text=True).stdout
    return json.loads(out)


def measure_instructions(binary: Path, folder: Path, contenders: list, per_file: bool = False) -> dict:
    """Instructions per group (or per file index) for each contender, from
    callgrind's dumps."""
    result = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name in contenders:
            log(f"callgrind{' per file' if per_file else ''}: {name}")
            stem = Path(tmp) / name
            run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={stem}", str(binary), "instructions",
                 name, str(folder)] + (["--per-file"] if per_file else []),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            counts = {}
            for dump in Path(tmp).glob(f"{name}.*"):
                text = dump.read_text(errors="replace")
                trigger = re.search(r"^desc: Trigger: Client Request: (\S+)$", text, re.M)
                summary = re.search(r"^summary: (\d+)$", text, re.M)
                if trigger and summary:
                    counts[trigger.group(1)] = int(summary.group(1))
                dump.unlink()
            if per_file:
                counts = [counts.get(str(i)) for i in range(len(counts))]
            result[name] = counts
    return result


def profile_instructions(binary: Path, folder: Path, top: int = 20) -> list:
    """The filter's instructions by function (self cost), one pass."""
    log("callgrind profile of the filter")
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "profile"
        run(["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=*profiled_passes*",
             f"--callgrind-out-file={out}", str(binary), "once", "filter", str(folder), "--passes", "1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = run(["callgrind_annotate", "--auto=no", "--threshold=100", str(out)], capture_output=True,
                   text=True).stdout
    # With -g, code inlined from another file is listed under that file: one
    # row per function once the file is dropped.
    shares = {}
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s+(.*)$", line)
        if m and "PROGRAM TOTALS" not in line and not m.group(3).startswith("=>"):
            name = short_symbol(m.group(3))
            shares[name] = shares.get(name, 0.0) + float(m.group(2))
    return sorted(((share, name) for name, share in shares.items()), reverse=True)[:top]


def perf_works() -> bool:
    if not shutil.which("perf"):
        return False
    with tempfile.TemporaryDirectory() as tmp:
        probe = subprocess.run(["perf", "record", "-e", "cpu-clock", "-o", f"{tmp}/probe", "true"],
                               capture_output=True)
    return probe.returncode == 0


def profile_time(binary: Path, folder: Path, top: int = 20) -> list:
    """The filter's sampled time by function (self time), about a second."""
    log("perf profile of the filter")
    with tempfile.TemporaryDirectory() as tmp:
        data = f"{tmp}/perf.data"
        run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "5000", "-o", data, "--", str(binary), "once",
             "filter", str(folder), "--passes", "40"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "symbol",
                    "--percent-limit", "0.5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    rows = []
    for line in text.splitlines():
        m = re.match(r"^\s*([\d.]+)%\s+\[\.\]\s+(.*)$", line)
        if m:
            rows.append((float(m.group(1)), short_symbol(m.group(2))))
    return rows[:top]


def short_symbol(symbol: str) -> str:
    """A function's name without its file, library, parameters and namespaces."""
    symbol = re.split(r"\s{2,}", symbol.strip())[0]
    symbol = re.sub(r"^(\?\?\?|[^\s:]*[/.][^\s:]*):(?!:)", "", symbol, count=1)
    symbol = re.sub(r"\s*\[[^\]]*\]\s*$", "", symbol)
    depth, cut = 0, len(symbol)
    for i, ch in enumerate(symbol):
        if ch in "<(":
            if ch == "(" and depth == 0 and not symbol.startswith("(anonymous", i):
                cut = i
                break
            depth += 1
        elif ch in ">)":
            depth -= 1
    symbol = symbol[:cut]
    symbol = symbol.replace("(anonymous namespace)::", "")
    return re.sub(r"^(svg_sift::)?(xml::|filter::|url::)?", "", symbol)


# Generated documents that isolate one cost each: a document with nothing but
# its root, then the root holding SYNTHETIC_ELEMENTS empty elements, then the
# same elements each carrying one attribute (or five) of a given kind.
SYNTHETIC_ELEMENTS = 2000
SYNTHETIC_ROOT = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">')
SYNTHETIC_CASES = [
    ("`x=\"12.5\"`, a number", ' x="12.5"', 1),
    ("`id=\"a123\"`, a keyword", ' id="a123"', 1),
    ("`fill=\"#ff0000\"`", ' fill="#ff0000"', 1),
    ("`fill=\"url(#g1)\"`", ' fill="url(#g1)"', 1),
    ("`href=\"#a\"`", ' href="#a"', 1),
    ("`xlink:href=\"#a\"`", ' xlink:href="#a"', 1),
    ("`style=\"fill:#f00;stroke:none\"`", ' style="fill:#f00;stroke:none"', 1),
    ("`d` of 22 bytes", ' d="M10 10L20 20L30 10Z"', 1),
    ("`gradientTransform=\"matrix(1 0 0 1 2 3)\"`", ' gradientTransform="matrix(1 0 0 1 2 3)"', 1),
    ("`data-foo=\"x\"`, dropped", ' data-foo="x"', 1),
    ("`x=\"1&amp;2\"`, an entity", ' x="1&amp;2"', 1),
    ("five in order, each", ' height="4" rx="5" width="3" x="1" y="2"', 5),
    ("five out of order, each", ' y="2" x="1" width="3" rx="5" height="4"', 5),
]


def measure_synthetic(binary: Path, contenders: list) -> dict:
    """Marginal instructions of one document, one element and one attribute of
    each kind in SYNTHETIC_CASES, per contender."""
    with tempfile.TemporaryDirectory() as tmp:
        docs = ['<svg xmlns="http://www.w3.org/2000/svg"/>', SYNTHETIC_ROOT + "<rect/>" * SYNTHETIC_ELEMENTS + "</svg>"]
        docs += [SYNTHETIC_ROOT + f"<rect{attrs}/>" * SYNTHETIC_ELEMENTS + "</svg>" for _, attrs, _ in SYNTHETIC_CASES]
        for i, doc in enumerate(docs):
            Path(tmp, f"{i:03}.svg").write_text(doc)
        counts = measure_instructions(binary, Path(tmp), contenders, per_file=True)
    result = {}
    for name, c in counts.items():
        rows = {"one document (its root only)": c[0],
                "one element (`<rect/>`)": (c[1] - c[0]) / SYNTHETIC_ELEMENTS}
        for (label, _, per), total in zip(SYNTHETIC_CASES, c[2:]):
            rows[f"one attribute: {label}"] = (total - c[1]) / SYNTHETIC_ELEMENTS / per
        result[name] = rows
    return result


# --------------------------------------------------------------------------
# Analysis


def set_seconds(times: dict, groups: list) -> dict:
    """Per contender, the set's seconds in each round."""
    by_name = {g["name"]: g for g in times["groups"]}
    present = [by_name[g] for g in groups if g in by_name and by_name[g]["documents"]]
    result = {}
    for name in times["contenders"]:
        result[name] = [sum(g["seconds"][name][r] for g in present) for r in range(times["rounds"])]
    return result


def set_size(times: dict, groups: list) -> tuple[int, int]:
    chosen = [g for g in times["groups"] if g["name"] in groups]
    return sum(g["documents"] for g in chosen), sum(g["bytes"] for g in chosen)


def summarise(times: dict, instructions: dict) -> dict:
    summary = {}
    for label, groups in SETS:
        docs, size = set_size(times, groups)
        if not docs:
            continue
        seconds = set_seconds(times, groups)
        filt = seconds["filter"]
        rows = {}
        for name in times["contenders"]:
            ratios = [s / f for s, f in zip(seconds[name], filt)]
            refused = sum(g["refused"][times["contenders"].index(name)] for g in times["groups"]
                          if g["name"] in groups)
            ir = instructions.get(name)
            per_byte = sum(ir.get(g, 0) for g in groups) / size if ir else None
            rows[name] = {
                "mb_s": size / statistics.median(seconds[name]) / 1e6,
                "mb_s_best": size / min(seconds[name]) / 1e6,
                "ratio_median": statistics.median(ratios),
                "ratio_best": max(ratios),
                "refused": refused,
                "instructions_per_byte": per_byte,
            }
        summary[label] = {"documents": docs, "bytes": size, "contenders": rows}
    return summary


def solve(matrix: list, vector: list) -> list:
    """Gaussian elimination with partial pivoting."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col and a[col][col]:
                factor = a[r][col] / a[col][col]
                a[r] = [x - factor * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


FIT_TERMS = ["attributes", "elements", "bytes", "documents"]


def fit(files: list, values: dict) -> dict:
    """Least squares of each contender's per-file cost on the terms, each file
    weighted by the inverse of its cost, so that the thousand small files
    count next to the few large ones; files the filter refused (nothing of
    theirs is written) are left out."""
    kept = [i for i, f in enumerate(files) if not f["filter_refused"]]
    result = {}
    for name, ys_all in values.items():
        rows = [i for i in kept if ys_all[i]]
        xs = [[files[i]["attributes"], files[i]["elements"], files[i]["bytes"], 1.0] for i in rows]
        ys = [float(ys_all[i]) for i in rows]
        ws = [1.0 / y for y in ys]
        scale = [max(abs(x[j]) for x in xs) or 1.0 for j in range(4)]
        xs_scaled = [[x[j] / scale[j] for j in range(4)] for x in xs]
        xtx = [[sum(w * x[i] * x[j] for x, w in zip(xs_scaled, ws)) for j in range(4)] for i in range(4)]
        xty = [sum(w * x[i] * y for x, y, w in zip(xs_scaled, ys, ws)) for i in range(4)]
        coef = [b / s for b, s in zip(solve(xtx, xty), scale)]
        predicted = [sum(c * v for c, v in zip(coef, x)) for x in xs]
        mean = sum(ys) / len(ys)
        ss_res = sum((y - p) ** 2 for y, p in zip(ys, predicted))
        ss_tot = sum((y - mean) ** 2 for y in ys)
        totals = [sum(x[j] for x in xs) for j in range(4)]
        result[name] = {
            "per": dict(zip(FIT_TERMS, coef)),
            "share": {t: coef[j] * totals[j] / sum(ys) for j, t in enumerate(FIT_TERMS)},
            "r2": 1 - ss_res / ss_tot if ss_tot else 1.0,
            "files": len(rows),
            "counts": dict(zip(FIT_TERMS, totals)),
        }
    return result


# --------------------------------------------------------------------------
# Report


def versions() -> str:
    parts = []
    for package in ["libpugixml-dev", "libexpat1-dev", "libxml2-dev"]:
        q = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
        parts.append(f"{package} {q.stdout.strip() or '?'}")
    cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()
    parts.append(cxx[0] if cxx else "c++ ?")
    return ", ".join(parts)


def cpu_model() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def fmt_ratio(row: dict) -> str:
    return f"{row['ratio_median']:.2f} ({row['ratio_best']:.2f})"


def fmt_ipb(row: dict) -> str:
    return "" if row["instructions_per_byte"] is None else f"{row['instructions_per_byte']:.1f}"


def report(folder: Path, times: dict, summary: dict, fits: list, synthetic: dict, profiles: dict) -> str:
    names = times["contenders"]
    everything, small = summary["all"], summary.get("< 2 KiB")
    order = sorted(names, key=lambda n: -everything["contenders"][n]["mb_s"])
    lines = [
        "# The filter against C++ XML libraries",
        "",
        f"Folder `{folder}`: {everything['documents']} documents, {everything['bytes']:,} bytes; "
        f"{times['rounds']} interleaved rounds, one call per document. {cpu_model()}, {os.cpu_count()} CPUs; "
        f"{versions()}. Build: CMake Release (-O3 -DNDEBUG) plus -g.",
        "",
        "MB/s at the median round; \"filter / it\" is the filter's throughput over the contender's in the "
        "same round, median (best); instr/B is callgrind's instruction count per input byte.",
        "",
        "| contender | all MB/s | filter / it | instr/B | < 2 KiB MB/s | filter / it | instr/B |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for n in order:
        a = everything["contenders"][n]
        s = small["contenders"][n] if small else None
        lines.append(f"| {LABELS.get(n, n)} | {a['mb_s']:,.0f} | {fmt_ratio(a)} | {fmt_ipb(a)} | "
                     + (f"{s['mb_s']:,.0f} | {fmt_ratio(s)} | {fmt_ipb(s)} |" if s else "| | |"))
    lines += ["", "Targets:", ""]
    for set_name, peer, target in TARGETS:
        if set_name in summary:
            row = summary[set_name]["contenders"][peer]
            verdict = "met" if row["ratio_median"] >= target else "missed"
            lines.append(f"- {set_name}: filter / {LABELS[peer]} = {row['ratio_median']:.2f} at the median "
                         f"(best {row['ratio_best']:.2f}); target {target}: {verdict}")
    buckets = [label for label, _ in SETS[:5] if label in summary]
    lines += ["", "By size: MB/s at the median round, then filter / it, median (best).", "",
              "| contender | " + " | ".join(f"{b} ({summary[b]['documents']} docs)" for b in buckets) + " |",
              "|---|" + "---:|" * len(buckets)]
    for n in order:
        cells = [f"{summary[b]['contenders'][n]['mb_s']:,.0f}; {fmt_ratio(summary[b]['contenders'][n])}"
                 for b in buckets]
        lines.append(f"| {LABELS.get(n, n)} | " + " | ".join(cells) + " |")
    if any(summary[b]["contenders"][n]["instructions_per_byte"] is not None for b in buckets for n in names):
        lines += ["", "Instructions per input byte (callgrind):", "",
                  "| contender | " + " | ".join(buckets) + " |", "|---|" + "---:|" * len(buckets)]
        for n in order:
            lines.append(f"| {LABELS.get(n, n)} | "
                         + " | ".join(fmt_ipb(summary[b]["contenders"][n]) for b in buckets) + " |")
    refused = {n: everything["contenders"][n]["refused"] for n in names if everything["contenders"][n]["refused"]}
    if refused:
        lines += ["", "Documents refused (counted in the times): "
                  + ", ".join(f"{LABELS.get(n, n)} {k}" for n, k in refused.items()) + "."]
    for title, unit, result in fits:
        first = next(iter(result.values()))
        counts = first["counts"]
        lines += ["", f"{title}, over {first['files']} files ({counts['attributes']:,.0f} attributes, "
                  f"{counts['elements']:,.0f} elements, {counts['bytes']:,.0f} bytes), each file weighted by "
                  "the inverse of its cost; in brackets the term's share of the summed per-file costs.", "",
                  f"| contender | {unit}/attribute | {unit}/element | {unit}/byte | {unit}/document | R² |",
                  "|---|---:|---:|---:|---:|---:|"]
        for n, f in result.items():
            cells = [f"{f['per'][t]:.{2 if t == 'bytes' else 1}f} ({f['share'][t]:.0%})" for t in FIT_TERMS]
            lines.append(f"| {LABELS.get(n, n)} | " + " | ".join(cells) + f" | {f['r2']:.3f} |")
    if synthetic:
        names_s = list(synthetic)
        lines += ["", f"Marginal instructions (callgrind) on generated documents: a document holding only its root, "
                  f"then {SYNTHETIC_ELEMENTS} `<rect/>` in it, then each of those carrying the attribute(s).", "",
                  "| cost of | " + " | ".join(LABELS.get(n, n) for n in names_s) + " |",
                  "|---|" + "---:|" * len(names_s)]
        for row in synthetic[names_s[0]]:
            lines.append(f"| {row} | " + " | ".join(f"{synthetic[n][row]:,.0f}" for n in names_s) + " |")
    for title, rows in profiles.items():
        lines += ["", title, "", "| share | function |", "|---:|---|"]
        lines += [f"| {share:.1f}% | `{name}` |" for share, name in rows]
    return "\n".join(lines) + "\n"


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("folder", nargs="?", default=str(ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--quick", action="store_true", help="3 rounds, no per-file fit")
    ap.add_argument("--no-instructions", action="store_true", help="skip callgrind")
    ap.add_argument("--no-profile", action="store_true", help="skip the profiles of the filter")
    args = ap.parse_args()
    folder = Path(args.folder).resolve()
    if not folder.is_dir():
        sys.exit(f"{folder}: not a folder")

    install_packages()
    binary = build()
    times = measure_times(binary, folder, 3 if args.quick else args.rounds)
    files = None if args.quick else measure_files(binary, folder, 5)
    callgrind = not args.no_instructions and shutil.which("valgrind") is not None
    instructions = measure_instructions(binary, folder, times["contenders"]) if callgrind else {}
    file_instructions = {}
    if callgrind and files:
        file_instructions = measure_instructions(binary, folder, files["contenders"], per_file=True)
    synthetic = measure_synthetic(binary, files["contenders"]) if callgrind and files else {}
    profiles = {}
    if not args.no_profile:
        if callgrind:
            profiles["The filter's instructions by function (callgrind, self cost):"] = \
                profile_instructions(binary, folder)
        if perf_works():
            profiles["The filter's time by function (perf, cpu-clock samples, self time):"] = \
                profile_time(binary, folder)

    summary = summarise(times, instructions)
    fits = []
    if files:
        per_file_ns = {n: [f["seconds"][c] * 1e9 for f in files["files"]] for c, n in enumerate(files["contenders"])}
        fits.append(("Fit of per-file best times (ns; on a busy machine the time of one small file scatters, "
                     "so the terms trade places: the instruction fit below is the steadier guide)", "ns",
                     fit(files["files"], per_file_ns)))
    if file_instructions:
        fits.append(("Fit of per-file instruction counts (callgrind)", "instr",
                     fit(files["files"], file_instructions)))
    text = report(folder, times, summary, fits, synthetic, profiles)
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "cpp_report.md").write_text(text)
    (OUT / "cpp_results.json").write_text(json.dumps(
        {"times": times, "instructions": instructions, "summary": summary, "files": files,
         "file_instructions": file_instructions, "fits": fits, "synthetic": synthetic, "profiles": profiles},
        indent=1))
    print(text)


if __name__ == "__main__":
    main()
