"""svg-sift over a folder of many files: `-r --check`, `-r -o` and `-r -i` at several thread counts, beside
`cat` and `cp -a` of the same files, all in one run on one file system.

Usage: python3 bench/cli_tree.py SVG_SIFT CORPUS [--files 20000] [--jobs 1,2,4,8] [--work DIR]
                                 [--baseline OLD_SVG_SIFT]

The folder is made of CORPUS's .svg files copied round after round until it holds --files files. Every
command runs once per row on a warm cache; `-r -i` gets a fresh copy of the folder (made and synced untimed)
each time.
--baseline times an older svg-sift's `-r -i` (which syncs every file) on the same folder.
"""

import argparse
import shutil
import subprocess
import tempfile
import time
from pathlib import Path


def make_tree(corpus, dest, count):
    files = sorted(p for p in Path(corpus).rglob("*") if p.is_file() and p.suffix.lower() == ".svg")
    made, round_ = 0, 0
    while made < count:
        for f in files:
            if made == count:
                break
            target = dest / f"r{round_:02}" / f.relative_to(corpus)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(f, target)
            made += 1
        round_ += 1
    return made


def timed(command, shell=False):
    start = time.perf_counter()
    result = subprocess.run(command, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):
        raise SystemExit(f"{command} failed: {result.stderr.decode()}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sift")
    parser.add_argument("corpus")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--jobs", default="1,2,4,8")
    parser.add_argument("--work")
    parser.add_argument("--baseline")
    args = parser.parse_args()

    work = Path(args.work or tempfile.mkdtemp(prefix="svg-sift-bench-"))
    src = work / "src"
    shutil.rmtree(src, ignore_errors=True)
    count = make_tree(args.corpus, src, args.files)
    size = sum(p.stat().st_size for p in src.rglob("*") if p.is_file())
    print(f"{count} files, {size / 2**20:.1f} MiB in {src}")

    timed(f"find {src} -type f -exec cat {{}} + > /dev/null", shell=True)  # warm the cache
    subprocess.run(["sync"], check=True)
    rows = [("cat", timed(f"find {src} -type f -exec cat {{}} + > /dev/null", shell=True))]
    copy = work / "copy"
    shutil.rmtree(copy, ignore_errors=True)
    rows.append(("cp -a", timed(["cp", "-a", str(src), str(copy)])))
    shutil.rmtree(copy)
    if args.baseline:
        subprocess.run(["cp", "-a", str(src), str(copy)], check=True)
        subprocess.run(["sync"], check=True)
        rows.append(("old svg-sift -r -i", timed([args.baseline, "-r", "-i", str(copy)])))
        shutil.rmtree(copy)

    # Each timed command starts with nothing dirty in the page cache: a sync
    # (untimed) after every copy and removal, so that one run's syncfs does
    # not write out what the set-up left behind.
    for jobs in args.jobs.split(","):
        rows.append((f"-r --check -j {jobs}", timed([args.sift, "-r", "--check", "-q", "-j", jobs, str(src)])))
        out = work / "out"
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run(["sync"], check=True)
        rows.append((f"-r -o -j {jobs}", timed([args.sift, "-r", "-j", jobs, str(src), "-o", str(out)])))
        shutil.rmtree(out)
        subprocess.run(["cp", "-a", str(src), str(copy)], check=True)
        subprocess.run(["sync"], check=True)
        rows.append((f"-r -i -j {jobs}", timed([args.sift, "-r", "-i", "-j", jobs, str(copy)])))
        shutil.rmtree(copy)

    for name, seconds in rows:
        print(f"{name:24} {seconds:8.2f} s")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
