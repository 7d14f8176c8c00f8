#!/usr/bin/env python3
"""Compares the speed of two builds with the C++ benchmarks, runs interleaved.

OLD and NEW are CMake build folders configured with -DSVG_SIFT_BUILD_BENCH=ON.
filter_throughput runs over the corpus files of 2 KB and up ("corpus") and
those under 2 KB ("icons"), without and with a data: allowlist, and
reader_throughput over the whole corpus; each run of OLD is followed by one of
NEW, so both see the same machine load. Prints the best and the median MB/s
of each and NEW / OLD of both (on a busy machine the best is the steadier).

    python3 tools/compare_speed.py /tmp/build-main /tmp/build-branch --runs 7

With --instructions it counts instructions under valgrind's cachegrind
instead (one round subtracted from three, so loading the files drops out):
slower, but the same figures however busy the machine is.
"""
from __future__ import annotations

import argparse
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHARED_CORPUS = ROOT.parent / "shared" / "corpus"
ICON_LIMIT = 2048


def split_corpus(corpus: pathlib.Path, scratch: pathlib.Path) -> dict[str, pathlib.Path]:
    sets = {"corpus": scratch / "corpus", "icons": scratch / "icons"}
    for i, path in enumerate(sorted(corpus.rglob("*.svg"))):
        target = sets["icons" if path.stat().st_size < ICON_LIMIT else "corpus"]
        target.mkdir(exist_ok=True)
        shutil.copyfile(path, target / f"{i:05d}.svg")
    return sets


def measure(command: list[str], pattern: str) -> float:
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    match = re.search(pattern, out)
    if match is None:
        sys.exit(f"no figure in the output of {command}:\n{out}")
    return float(match.group(1))


def instructions(command: list[str]) -> int:
    """Instructions executed per round of a benchmark command whose last argument is its round count."""
    counts = []
    for rounds in (1, 3):
        done = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null",
                               *command[:-1], str(rounds)], capture_output=True, text=True, check=True)
        match = re.search(r"I\s+refs:\s+([0-9,]+)", done.stderr)
        if match is None:
            sys.exit(f"no instruction count from valgrind for {command}:\n{done.stderr}")
        counts.append(int(match.group(1).replace(",", "")))
    return (counts[1] - counts[0]) // 2


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", type=pathlib.Path)
    parser.add_argument("new", type=pathlib.Path)
    parser.add_argument("--corpus", type=pathlib.Path, default=SHARED_CORPUS)
    parser.add_argument("--runs", type=int, default=7, help="interleaved runs of each build (default 7)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds inside one run; its best counts (default 5)")
    parser.add_argument("--instructions", action="store_true", help="count instructions under valgrind instead")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="compare-speed-") as scratch:
        sets = split_corpus(args.corpus, pathlib.Path(scratch))
        cases: list[tuple[str, list[str], str]] = []
        for name, folder in sets.items():
            for data in (False, True):
                cases.append((f"filter {name}{' --data' if data else ''}",
                              ["filter_throughput", str(folder)] + (["--data"] if data else []) + [str(args.rounds)],
                              r"([0-9.]+) MB/s"))
        cases.append(("reader corpus+icons", ["reader_throughput", str(args.corpus), str(args.rounds)],
                      r"reader\s+median\s+([0-9.]+) MB/s"))

        if args.instructions:
            print(f"{'case':<24}{'old instr':>14}{'new instr':>14}{'new/old':>9}")
            for label, command, _ in cases:
                if command[0] == "reader_throughput":
                    continue  # it also runs expat, whose count would blur the reader's
                old, new = (instructions([str(build / command[0]), *command[1:]]) for build in (args.old, args.new))
                print(f"{label:<24}{old:>14,}{new:>14,}{new / old:>9.4f}")
            return 0

        figures: dict[tuple[str, str], list[float]] = {}
        for _ in range(args.runs):
            for label, command, pattern in cases:
                for build_name, build in (("old", args.old), ("new", args.new)):
                    figure = measure([str(build / command[0]), *command[1:]], pattern)
                    figures.setdefault((label, build_name), []).append(figure)

    print(f"{'case':<24}{'old best':>10}{'new best':>10}{'new/old':>9}{'old med':>10}{'new med':>10}{'new/old':>9}")
    for label, _, _ in cases:
        old, new = figures[(label, "old")], figures[(label, "new")]
        best_old, best_new = max(old), max(new)
        med_old, med_new = statistics.median(old), statistics.median(new)
        print(f"{label:<24}{best_old:>10.1f}{best_new:>10.1f}{best_new / best_old:>9.3f}"
              f"{med_old:>10.1f}{med_new:>10.1f}{med_new / med_old:>9.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
