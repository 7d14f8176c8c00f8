"""Sanitize every *.svg below a folder into another folder, on all cores.

filter_svg holds the interpreter lock while it works, so threads would take
turns; worker processes filter side by side.

    python examples/batch_processes.py SOURCE DEST [-k image/png]...
"""

import argparse
import os
import sys
from concurrent.futures import ProcessPoolExecutor
from itertools import repeat
from pathlib import Path

from py_svg_sift import filter_svg


def filter_file(source, dest, keep_data_url_mime_types=None):
    """Filter one file into dest (folders made as needed). Returns None, or
    the reason the document was refused; nothing is written then."""
    try:
        safe = filter_svg(Path(source).read_bytes(), keep_data_url_mime_types)
    except ValueError as error:
        return str(error)
    dest = Path(dest)
    dest.parent.mkdir(parents=True, exist_ok=True)
    # Written beside the target and renamed, so a reader never sees half a file.
    partial = dest.with_name(f".{dest.name}.{os.getpid()}.partial")
    partial.write_bytes(safe)
    partial.replace(dest)
    return None


def filter_tree(source_root, dest_root, keep_data_url_mime_types=None, workers=None):
    """Filter every *.svg below source_root to the same relative path below
    dest_root. Returns {source path: reason} for the documents refused."""
    source_root, dest_root = Path(source_root), Path(dest_root)
    sources = sorted(source_root.rglob("*.svg"))
    dests = [dest_root / source.relative_to(source_root) for source in sources]
    with ProcessPoolExecutor(max_workers=workers) as pool:
        # Chunks amortise the round trip per task over many small documents.
        reasons = pool.map(filter_file, sources, dests, repeat(keep_data_url_mime_types), chunksize=16)
        return {str(source): reason for source, reason in zip(sources, reasons) if reason is not None}


def allowlist(types):
    """{"image": ["png"]} from ["image/png"]."""
    keep = {}
    for mime in types:
        kind, _, subtype = mime.partition("/")
        keep.setdefault(kind, []).append(subtype)
    return keep


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("dest")
    parser.add_argument("-k", "--keep-data", action="append", default=[], metavar="TYPE/SUBTYPE")
    parser.add_argument("-j", "--workers", type=int, default=None)
    args = parser.parse_args(argv)
    refused = filter_tree(args.source, args.dest, allowlist(args.keep_data), args.workers)
    for path, reason in sorted(refused.items()):
        print(f"{path}: {reason}", file=sys.stderr)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
