#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets in a scratch folder: the small
seed set in fuzz/seeds, the documents of the tests, and (when it is there) the
shared SVG corpus beside the clone, plus the references and CSS found in them.
Every seed gets a selector byte in front, as the targets expect."""

import argparse
import hashlib
import pathlib
import re

import hostile_shapes

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHARED_CORPUS = ROOT.parent / "shared" / "corpus"
# Large documents slow every iteration down; their small cousins cover the same code.
MAX_DOCUMENT_BYTES = 16 * 1024
SELECTORS = (1, 2)  # an empty allowlist as Python installs it, and image types kept

HREF = re.compile(rb'href\s*=\s*("[^"]*"|\'[^\']*\')')
STYLE_ATTR = re.compile(rb'(?:style|fill|stroke|clip-path|mask|filter|cursor)\s*=\s*("[^"]*"|\'[^\']*\')')
STYLE_TEXT = re.compile(rb"<style[^>]*>(.*?)</style>", re.S)
PY_BYTES = re.compile(rb'\bb(["\'])(<.*?)\1')


def documents():
    for path in sorted((ROOT / "fuzz" / "seeds").glob("*.svg")):
        yield path.read_bytes()
    for folder in ("tests/regressions", "tests/data", "examples"):
        for path in sorted((ROOT / folder).rglob("*")):
            if path.is_file() and path.suffix in (".svg", ".xml") and path.stat().st_size <= MAX_DOCUMENT_BYTES:
                yield path.read_bytes()
    for path in sorted((ROOT / "tests" / "python").glob("*.py")):
        for match in PY_BYTES.finditer(path.read_bytes()):
            try:
                yield match.group(2).decode("unicode_escape").encode("latin-1")
            except (UnicodeDecodeError, UnicodeEncodeError):
                continue
    if SHARED_CORPUS.is_dir():
        for path in sorted(SHARED_CORPUS.rglob("*.svg")):
            if path.stat().st_size <= MAX_DOCUMENT_BYTES:
                yield path.read_bytes()


def lines(name):
    return (ROOT / "fuzz" / "seeds" / name).read_bytes().split(b"\n")


def write(folder, seed, selectors=SELECTORS):
    for selector in selectors:
        data = bytes([selector]) + seed
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def write_slow_seeds(out):
    """The shapes of tools/hostile_shapes.py at a few sizes up to about 60 KB,
    as references and inside CSS, for the slow-input fuzzing mode. Larger
    seeds would take most of a second each under the sanitizers and the
    comparison tracing alone, however linear the code; the fuzzer grows them."""
    references, styles = out / "reference-slow", out / "style-slow"
    references.mkdir(parents=True, exist_ok=True)
    styles.mkdir(parents=True, exist_ok=True)
    for shape in hostile_shapes.SHAPES.values():
        for n in (100, 1000, 4000):
            text = shape(n).encode()
            write(references, text, (0, 1, 2, 3))
            write(styles, b"a{fill:url(" + text + b")}", (1, 2))
    for n in (100, 1000, 4000):
        write(styles, hostile_shapes.css_urls(n).encode(), (1, 2))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", type=pathlib.Path, help="folder that receives document/, reference/, style/")
    parser.add_argument("--slow", action="store_true",
                        help="also write reference-slow/ and style-slow/: the hostile shapes, tens to hundreds of KB")
    args = parser.parse_args()
    if args.slow:
        write_slow_seeds(args.out)
    folders = {name: args.out / name for name in ("document", "reference", "style")}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)

    references = set(lines("references.txt"))
    styles = set(lines("styles.txt"))
    count = 0
    for document in documents():
        write(folders["document"], document)
        count += 1
        references.update(m.group(1)[1:-1] for m in HREF.finditer(document))
        styles.update(m.group(1)[1:-1] for m in STYLE_ATTR.finditer(document))
        styles.update(m.group(1) for m in STYLE_TEXT.finditer(document))
    for reference in references:
        write(folders["reference"], reference, (0, 1, 2, 3))
    for style in styles:
        write(folders["style"], style, (1, 2))
    print(f"seeds: {count} documents, {len(references)} references, {len(styles)} CSS texts -> {args.out}")


if __name__ == "__main__":
    main()
