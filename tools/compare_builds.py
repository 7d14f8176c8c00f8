#!/usr/bin/env python3
"""Compares the output of two builds of svg-sift, byte for byte.

Each build is an svg-sift executable or a wheel holding one. Every input
document (the shared corpus, the regression files, the W3C XML conformance
suite, the examples and the fuzz seeds, plus any --extra folder) is filtered
by both builds, once without and once with a data: URL allowlist, and the exit
status, standard output and standard error are compared. Any difference is
listed and the exit status is 1; identical builds exit 0.

    python3 tools/compare_builds.py OLD NEW
    python3 tools/compare_builds.py old/svg-sift build/svg-sift --extra /tmp/more
    python3 tools/compare_builds.py main.whl branch.whl

Both builds run the same way (one process per document, output on standard
output), so a change in how the tool frames its output shows up as a
difference; --ignore-final-newline compares outputs with one trailing newline
taken off.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import pathlib
import stat
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHARED_CORPUS = ROOT.parent / "shared" / "corpus"
ALLOWLIST = ["-k", "image/png", "-k", "image/jpeg"]
MODES = {"plain": [], "allowlist": ALLOWLIST}
TIMEOUT_SECONDS = 120


def executable_from(path: pathlib.Path, scratch: pathlib.Path) -> pathlib.Path:
    """The svg-sift executable itself, or the one a wheel carries in its scripts."""
    if not path.is_file():
        sys.exit(f"{path}: no such file")
    if path.suffix != ".whl":
        return path.resolve()
    with zipfile.ZipFile(path) as wheel:
        names = [n for n in wheel.namelist() if n.endswith(("/scripts/svg-sift", "/scripts/svg-sift.exe"))]
        if len(names) != 1:
            sys.exit(f"{path}: no single svg-sift in the wheel's scripts ({names})")
        target = scratch / path.stem
        target.mkdir(parents=True)
        extracted = pathlib.Path(wheel.extract(names[0], target))
    extracted.chmod(extracted.stat().st_mode | stat.S_IXUSR)
    return extracted


def input_documents(corpus: pathlib.Path | None, extra: list[pathlib.Path]) -> list[pathlib.Path]:
    folders: list[tuple[pathlib.Path, tuple[str, ...]]] = []
    if corpus is not None:
        folders.append((corpus, (".svg",)))
    folders += [
        (ROOT / "tests" / "regressions", (".svg",)),
        (ROOT / "tests" / "data" / "xmlconf", (".xml",)),
        (ROOT / "examples", (".svg",)),
        (ROOT / "fuzz" / "seeds", ("",)),
    ]
    folders += [(folder, ("",)) for folder in extra]
    documents: list[pathlib.Path] = []
    for folder, suffixes in folders:
        if not folder.is_dir():
            print(f"note: {folder} not found; skipped", file=sys.stderr)
            continue
        documents += sorted(p for p in folder.rglob("*") if p.is_file() and p.name.endswith(suffixes))
    return documents


def run(binary: pathlib.Path, flags: list[str], document: pathlib.Path) -> tuple[int, bytes, bytes]:
    try:
        done = subprocess.run([str(binary), *flags, str(document)], capture_output=True, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return (-1, b"", b"timed out")
    return (done.returncode, done.stdout, done.stderr)


def strip_newline(result: tuple[int, bytes, bytes]) -> tuple[int, bytes, bytes]:
    status, out, err = result
    return (status, out[:-1] if out.endswith(b"\n") else out, err)


def describe(result: tuple[int, bytes, bytes]) -> str:
    status, out, err = result
    text = f"exit {status}, {len(out)} output bytes"
    if err:
        text += f", stderr {err.decode('utf-8', 'replace').strip()[:200]!r}"
    return text


def first_difference(a: bytes, b: bytes) -> str:
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"first differing output byte at {at}: {a[at:at + 40]!r} vs {b[at:at + 40]!r}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", type=pathlib.Path, help="svg-sift executable or wheel")
    parser.add_argument("new", type=pathlib.Path, help="svg-sift executable or wheel")
    parser.add_argument("--corpus", type=pathlib.Path, default=SHARED_CORPUS if SHARED_CORPUS.is_dir() else None,
                        help=f"corpus folder (default {SHARED_CORPUS})")
    parser.add_argument("--extra", type=pathlib.Path, action="append", default=[],
                        help="another folder whose every file is an input (repeatable)")
    parser.add_argument("--ignore-final-newline", action="store_true",
                        help="take one trailing newline off each output before comparing")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="documents filtered at once (default 4)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="compare-builds-") as scratch:
        scratch_path = pathlib.Path(scratch)
        old = executable_from(args.old, scratch_path / "old")
        new = executable_from(args.new, scratch_path / "new")
        documents = input_documents(args.corpus, args.extra)

        def compare(job: tuple[pathlib.Path, str]) -> str | None:
            document, mode = job
            a = run(old, MODES[mode], document)
            b = run(new, MODES[mode], document)
            if args.ignore_final_newline:
                a, b = strip_newline(a), strip_newline(b)
            if a == b:
                return None
            lines = [f"{document} [{mode}]", f"  old: {describe(a)}", f"  new: {describe(b)}"]
            if a[1] != b[1]:
                lines.append("  " + first_difference(a[1], b[1]))
            return "\n".join(lines)

        jobs = [(document, mode) for document in documents for mode in MODES]
        differences = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for report in pool.map(compare, jobs):
                if report is not None:
                    differences += 1
                    print(report)
    print(f"{len(documents)} documents x {len(MODES)} modes: "
          f"{'identical' if differences == 0 else f'{differences} differences'}")
    return 0 if differences == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
