#!/usr/bin/env python3
"""Throughput and memory of filter_svg against its peers, run on demand.

Set-up, once, from the repository root (installs the package as built from
this tree, plus lxml and matplotlib; this script installs nothing itself):

    python3 -m venv .venv
    .venv/bin/pip install . -r bench/requirements.txt

Run (FOLDER defaults to ../shared/corpus beside the repository root):

    .venv/bin/python bench/run.py [FOLDER] [--rounds N] [--quick]

In one process, on the same bytes, with the contenders interleaved round by
round, it times:

- filter_svg(svg) and filter_svg(svg, keep_data_url_mime_types=ALLOW_DATA);
- lxml: etree.tostring(etree.fromstring(svg, parser)), with one parser for
  every input, XMLParser(resolve_entities=False, no_network=True,
  huge_tree=True), so that lxml neither expands entities nor refuses large
  texts; huge_tree still leaves libxml2's nesting limit in place;
- expat: xml.parsers.expat.ParserCreate().Parse(svg, True), no handlers and
  no namespace processing: a mature C parser's floor;
- bytes.decode (UTF-8, its default): touching every byte once.

Input sets: the SVG files under FOLDER (files under 2 KB form the "icons" set,
the others the "corpus" set), one generated large document, and generated
adversarial shapes, each at size N and 2N. Every timing is the minimum over
the rounds of one pass over the set (a pass repeats the set enough times to
last about 0.1 s); an adversarial shape's N and 2N documents are timed in the
same rounds. A contender that fails on a generated document (checked
first in a child process, so that a crash or a hang cannot end the run) is
reported as failed for that set; failures on corpus files are counted.

Peak memory of one filter_svg call on the large document is measured in a
child process from /proc/self/status VmHWM, reset just before the call, and
divided by input plus output size.

Writes bench/out/report.md (the tables, also printed), bench/out/report.png
(plots), bench/out/results.json and the generated inputs under
bench/out/inputs/ (handy for profiling a single shape). MB means 10^6 bytes.
"""

from __future__ import annotations

import argparse
import functools
import gc
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import time
import xml.parsers.expat
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import hostile_shapes  # noqa: E402 - the reference shapes shared with the fuzzing seeds
OUT = ROOT / "bench" / "out"
ICON_LIMIT = 2048

ALLOW_DATA = {"image": ["png", "jpeg", "gif", "webp", "svg+xml"]}

SVG_NS = "http://www.w3.org/2000/svg"
XLINK_NS = "http://www.w3.org/1999/xlink"

CONTENDERS = ["filter_svg", "filter_svg+data", "lxml", "expat", "decode"]
PEERS = ["lxml", "expat", "decode"]
FILTERS = ["filter_svg", "filter_svg+data"]
COLOURS = {"filter_svg": "#1f77b4", "filter_svg+data": "#17becf", "lxml": "#2ca02c", "expat": "#d62728",
           "decode": "#9467bd"}

# Targets of the performance issue.
CORPUS_VS_LXML = 5.0
ICONS_VS_LXML = 5.0
ADVERSARIAL_PER_MB = 4.0
ADVERSARIAL_SCALING = 2.3
MEMORY_FACTOR = 3.0


# --------------------------------------------------------------------------
# Contenders


def make_contenders() -> dict:
    try:
        from lxml import etree
        from py_svg_sift import filter_svg
    except ImportError as e:
        sys.exit(f"{e}: install the package and bench/requirements.txt first (see the top of bench/run.py)")

    parser = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=True)
    fromstring = etree.fromstring
    tostring = etree.tostring
    parser_create = xml.parsers.expat.ParserCreate

    def lxml_round_trip(data):
        return tostring(fromstring(data, parser))

    def expat_parse(data):
        parser_create().Parse(data, True)

    # filter_svg and decode are called directly, without a Python frame of
    # their own; lxml and expat need one to chain their two calls.
    return {
        "filter_svg": filter_svg,
        "filter_svg+data": functools.partial(filter_svg, keep_data_url_mime_types=ALLOW_DATA),
        "lxml": lxml_round_trip,
        "expat": expat_parse,
        "decode": bytes.decode,
    }


# --------------------------------------------------------------------------
# Generated inputs


def svg_open(extra: str = "") -> str:
    return f'<svg xmlns="{SVG_NS}" xmlns:xlink="{XLINK_NS}" viewBox="0 0 1000 1000"{extra}>'


def tiny_png_base64(rng: random.Random, n: int) -> str:
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    return "iVBORw0KGgo" + "".join(rng.choice(alphabet) for _ in range(n)) + "=="


def gen_large(target_bytes: int, seed: int = 6) -> bytes:
    """A drawing of tens of MB: paths, gradients, text, style, use, images."""
    rng = random.Random(seed)
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n', svg_open(' width="4000" height="4000"'), "\n"]
    parts.append("<style>\n")
    for i in range(400):
        parts.append(
            f".c{i}{{fill:#{rng.randrange(1 << 24):06x};stroke:url(#g{i % 200});"
            f"stroke-width:{rng.random() * 3:.2f};font-family:'Noto Sans',sans-serif}}\n"
        )
    parts.append("</style>\n<defs>\n")
    for i in range(200):
        if i % 2:
            parts.append(
                f'<radialGradient id="g{i}" cx="0.5" cy="0.5" r="0.5" fx="0.3" fy="0.3">'
                f'<stop offset="0" stop-color="#{rng.randrange(1 << 24):06x}"/>'
                f'<stop offset="1" stop-color="#{rng.randrange(1 << 24):06x}" stop-opacity="0.4"/>'
                "</radialGradient>\n"
            )
        else:
            parts.append(
                f'<linearGradient id="g{i}" x1="0" y1="0" x2="1" y2="1" '
                f'gradientTransform="rotate({rng.randrange(360)})">'
                f'<stop offset="0%" style="stop-color:#{rng.randrange(1 << 24):06x};stop-opacity:1"/>'
                f'<stop offset="100%" stop-color="#{rng.randrange(1 << 24):06x}"/>'
                "</linearGradient>\n"
            )
    parts.append('<path id="p0" d="M0 0L10 0L10 10Z"/>\n</defs>\n')
    png = tiny_png_base64(rng, 3000)
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "Grüße", "façade", "naïve", "€uro", "&amp;", "&lt;tag&gt;"]
    size = sum(len(p) for p in parts)
    block = 0
    while size < target_bytes:
        g = rng.randrange(200)
        cmds = [f"M{rng.uniform(0, 1000):.3f} {rng.uniform(0, 1000):.3f}"]
        for _ in range(rng.randrange(10, 40)):
            cmds.append(
                f"C{rng.uniform(0, 1000):.3f},{rng.uniform(0, 1000):.3f} "
                f"{rng.uniform(0, 1000):.3f},{rng.uniform(0, 1000):.3f} "
                f"{rng.uniform(0, 1000):.3f},{rng.uniform(0, 1000):.3f}"
            )
        text = " ".join(rng.choice(words) for _ in range(rng.randrange(3, 15)))
        chunk = [
            f'<g id="b{block}" class="c{block % 400}" transform="translate({rng.randrange(4000)} {rng.randrange(4000)})" '
            f'style="fill:url(#g{g});stroke:#000;stroke-width:1.5;opacity:0.9">\n',
            f'  <path d="{"".join(cmds)}Z" fill="url(#g{g})" stroke="none" fill-rule="evenodd"/>\n',
            f'  <rect x="{rng.randrange(100)}" y="{rng.randrange(100)}" width="{rng.randrange(1, 50)}" '
            f'height="{rng.randrange(1, 50)}" rx="2" style="fill:#{rng.randrange(1 << 24):06x};stroke:url(#g{g})"/>\n',
            f'  <text x="10" y="20" font-size="12" font-family="Arial, sans-serif" text-anchor="middle">{text}'
            f'<tspan dx="2" fill="red">{rng.choice(words)}</tspan></text>\n',
            f'  <use xlink:href="#p0" x="{rng.randrange(100)}" y="{rng.randrange(100)}"/>\n',
            f'  <circle cx="{rng.randrange(1000)}" cy="{rng.randrange(1000)}" r="{rng.randrange(1, 30)}" '
            f'fill="url(#g{g})" onclick="alert(1)" data-id="{block}"/>\n',
        ]
        if block % 50 == 0:
            chunk.append(f'  <image width="10" height="10" href="data:image/png;base64,{png}"/>\n')
            chunk.append(f'  <a href="https://example.com/page?q={block}#frag"><rect width="5" height="5"/></a>\n')
        chunk.append("</g>\n")
        for c in chunk:
            parts.append(c)
            size += len(c.encode("utf-8"))
        block += 1
    parts.append("</svg>\n")
    return "".join(parts).encode("utf-8")


def gen_deep(depth: int) -> bytes:
    return (svg_open() + "<g>" * depth + "</g>" * depth + "</svg>").encode()


def gen_prefixes(prefixes: int, elements: int) -> bytes:
    decls = "".join(f' xmlns:p{i}="urn:example:ns{i}"' for i in range(prefixes))
    parts = [svg_open(decls)]
    for j in range(elements):
        k = (j * 7919) % prefixes
        shape = j % 3
        if shape == 0:
            parts.append(f'<rect p{k}:a="1" width="2" height="3"/>')
        elif shape == 1:
            parts.append(f'<p{k}:shape x="1"><rect/></p{k}:shape>')
        else:
            parts.append(f'<g xmlns:p{k}="urn:example:other{k}" p{k}:b="2"><circle r="1"/></g>')
    parts.append("</svg>")
    return "".join(parts).encode()


ATTRIBUTE_NAMES = (
    "x y width height rx ry cx cy r fill stroke stroke-width stroke-linecap stroke-linejoin "
    "stroke-dasharray opacity fill-opacity stroke-opacity transform class id style clip-path mask "
    "filter marker-start marker-end font-size font-family text-anchor visibility display href "
    "onclick onload onmouseover aria-label role lang tabindex"
).split()


def gen_attributes(elements: int) -> bytes:
    names = list(ATTRIBUTE_NAMES)
    names += [f"data-k{i}" for i in range(60)]
    names += [f"foo{i}" for i in range(200 - len(names))]
    assert len(names) == 200
    values = {
        "fill": "url(#g1)",
        "stroke": "#123456",
        "style": "fill:url(#a);stroke:red",
        "href": "#target",
        "transform": "translate(1 2) scale(2)",
        "clip-path": "url(#c)",
        "font-family": "Arial, sans-serif",
        "onclick": "alert(1)",
        "aria-label": "  Label  ",
    }
    attrs = " ".join(f'{n}="{values.get(n, "12.5")}"' for n in names)
    element = f"<rect {attrs}/>"
    return (svg_open() + element * elements + "</svg>").encode()


def gen_text(target_bytes: int) -> bytes:
    chunk = "Plain words, then &amp; and &lt;b&gt; and Grüße façade €uro 😀\n\ttab\r\n"
    n = max(1, target_bytes // len(chunk.encode()))
    return (svg_open() + "<text>" + chunk * n + "</text></svg>").encode()


def gen_style(target_bytes: int) -> bytes:
    rule_count = max(1, int(target_bytes * 0.8) // 150)
    rules = "".join(
        f'.r{i}{{fill:url(#g{i});background:url("https://evil.example/{i}.png");'
        f"mask:url(data:image/png;base64,AAAA);cursor:url(x{i}.cur)}}\n"
        for i in range(rule_count)
    )
    rules = "@import url(https://evil.example/a.css);\n" + rules
    decl_count = max(1, int(target_bytes * 0.2) // 40)
    attr = ";".join(f"fill:url(#a{i});stroke:url(b{i}.svg#c)" for i in range(decl_count))
    return (svg_open() + f"<style>{rules}</style><rect style=\"{attr}\"/></svg>").encode()


def gen_entities(references: int) -> bytes:
    doctype = (
        "<!DOCTYPE svg [\n"
        '<!ENTITY e1 "ab&#x43;">\n'
        '<!ENTITY e2 "&e1;x&e1;">\n'
        '<!ENTITY r "<tspan>t&e1;</tspan>">\n'
        "]>\n"
    )
    unit = "&e1;&amp;&#169;&e2;&#x1F600;&lt;&r;&quot;"  # 8 references
    units = max(1, references // 8)
    body = "<text>" + (unit + " ") * units + '</text><rect id="a&e1;&amp;&#65;b"/>'
    return (doctype + svg_open() + body + "</svg>").encode()


def gen_reference(shape: str, n: int) -> bytes:
    """One image whose href is a hostile reference shape (tools/hostile_shapes.py)."""
    return (svg_open() + f'<image href="{hostile_shapes.SHAPES[shape](n)}"/></svg>').encode()


def gen_style_reference(shape: str, n: int) -> bytes:
    """The same reference in a style element's url()."""
    return (svg_open() + f"<style>a{{fill:url({hostile_shapes.SHAPES[shape](n)})}}</style></svg>").encode()


def adversarial_shapes(quick: bool) -> list[tuple[str, str, callable, object, object]]:
    """(name, description, generator, N argument, 2N argument)."""
    s = 10 if quick else 1
    return [
        ("nesting", "g elements nested 1,000,000 deep", gen_deep, 1_000_000 // s, 2_000_000 // s),
        (
            "prefixes",
            "10,000 prefixes declared on the root, 100,000 elements using them",
            lambda a: gen_prefixes(*a),
            (10_000 // s, 100_000 // s),
            (20_000 // s, 200_000 // s),
        ),
        ("attributes", "200 attributes on each of 2,000 elements", gen_attributes, 2_000 // s, 4_000 // s),
        ("text", "4 MB of character data with references", gen_text, 4_000_000 // s, 8_000_000 // s),
        ("style", "4 MB of CSS full of url( in a style element and a style attribute", gen_style,
         4_000_000 // s, 8_000_000 // s),
        ("entities", "500,000 entity and character references", gen_entities, 500_000 // s, 1_000_000 // s),
        ("marks", "a host of 83,000 U+0301 then 83,000 U+0316, percent-encoded, in an href",
         functools.partial(gen_reference, "combining-marks"), 83_000 // s, 166_000 // s),
        ("marks in CSS", "the same host in a style element's url()",
         functools.partial(gen_style_reference, "combining-marks"), 83_000 // s, 166_000 // s),
        ("xn-- label", "an xn-- label of 1,000,000 letters after a non-ASCII label",
         functools.partial(gen_reference, "punycode-label"), 500_000 // s, 1_000_000 // s),
        ("ideographs", "a host of 43,000 distinct CJK ideographs, percent-encoded",
         functools.partial(gen_reference, "ideographs"), 43_000 // s, 86_000 // s),
        ("MIME parameters", "a base64 data: URL with 120,000 MIME type parameters",
         functools.partial(gen_reference, "mime-parameters"), 120_000 // s, 240_000 // s),
    ]


# --------------------------------------------------------------------------
# Child processes


def child_check(path: str, contender: str) -> None:
    data = Path(path).read_bytes()
    fn = make_contenders()[contender]
    start = time.perf_counter()
    try:
        result = fn(data)
        outcome = {"ok": True, "out": len(result) if isinstance(result, (bytes, str)) else None}
    except BaseException as e:  # noqa: BLE001 - any failure is reported, not raised
        outcome = {"ok": False, "error": f"{type(e).__name__}: {str(e)[:80]}"}
    outcome["seconds"] = time.perf_counter() - start
    print(json.dumps(outcome))


def vm_hwm_kb() -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def reset_hwm() -> bool:
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child_memory(path: str, contender: str) -> None:
    fn = make_contenders()[contender]
    fn(b'<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>')  # builds the lookup tables
    data = Path(path).read_bytes()
    gc.collect()
    gc.disable()
    reset = reset_hwm()
    before = vm_hwm_kb()
    out = fn(data)
    after = vm_hwm_kb()
    out_len = len(out) if out is not None else 0
    print(json.dumps({"reset": reset, "before_kb": before, "after_kb": after, "in": len(data), "out": out_len}))


def run_child(args: list[str], timeout: float) -> dict:
    try:
        p = subprocess.run(
            [sys.executable, str(Path(__file__).resolve()), *args],
            capture_output=True, text=True, timeout=timeout,
        )
    except subprocess.TimeoutExpired:
        return {"ok": False, "error": f"no answer within {timeout:.0f} s"}
    if p.returncode != 0:
        tail = (p.stderr.strip().splitlines() or [""])[-1][:80]
        return {"ok": False, "error": f"child exited with {p.returncode} {tail}".strip()}
    return json.loads(p.stdout.strip().splitlines()[-1])


# --------------------------------------------------------------------------
# Timing


def output_bytes(contenders: dict, docs: list[bytes]) -> int:
    total = 0
    for d in docs:
        try:
            total += len(contenders["filter_svg"](d))
        except ValueError:
            pass
    return total


def one_pass(fn, docs) -> tuple[float, int]:
    errors = 0
    start = time.perf_counter()
    for d in docs:
        try:
            fn(d)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException:  # noqa: BLE001 - counted, the pass goes on
            errors += 1
    return time.perf_counter() - start, errors


def time_tasks(tasks: dict, rounds: int, min_sample: float) -> dict:
    """Minimum and median seconds of one pass for each task (key: (function, docs)).

    All tasks are interleaved round by round, in an order that rotates, so
    that they share the machine's and the process's changing conditions.
    """
    keys = list(tasks)
    loops = {}
    errors = {}
    for key in keys:
        fn, docs = tasks[key]
        t, errors[key] = one_pass(fn, docs)
        loops[key] = max(1, min(10_000, round(min_sample / max(t, 1e-9))))
    samples = {key: [] for key in keys}
    gc.collect()
    gc.disable()
    try:
        for r in range(rounds):
            for key in keys[r % len(keys):] + keys[: r % len(keys)]:
                fn, docs = tasks[key]
                total = 0.0
                for _ in range(loops[key]):
                    total += one_pass(fn, docs)[0]
                samples[key].append(total / loops[key])
    finally:
        gc.enable()
    return {
        key: {
            "best": min(samples[key]),
            "median": statistics.median(samples[key]),
            "loops": loops[key],
            "errors": errors[key],
        }
        for key in keys
    }


def time_set(contenders: dict, docs: list[bytes], names: list[str], rounds: int, min_sample: float) -> dict:
    """Minimum and median seconds of one pass over docs for each contender, interleaved."""
    return time_tasks({name: (contenders[name], docs) for name in names}, rounds, min_sample) if names else {}


# --------------------------------------------------------------------------
# Report


def fmt(x: float | None, digits: int = 1) -> str:
    if x is None:
        return "—"
    if x >= 100:
        return f"{x:,.0f}"
    return f"{x:.{digits}f}"


def machine_line() -> str:
    model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    from lxml import etree

    libxml = ".".join(map(str, etree.LIBXML_VERSION))
    return (
        f"{os.cpu_count()} cores ({model or platform.machine()}), Python {platform.python_version()}, "
        f"lxml {'.'.join(map(str, etree.LXML_VERSION[:3]))} with libxml2 {libxml}, "
        f"{xml.parsers.expat.EXPAT_VERSION}; load average at the end {os.getloadavg()[0]:.1f}"
    )


def set_rows(name: str, docs_n: int, total_bytes: int, timing: dict, failed: dict) -> list[str]:
    rows = []
    mb = total_bytes / 1e6
    base = {f: timing.get(f, {}).get("best") for f in FILTERS}
    for c in CONTENDERS:
        if c in failed:
            rows.append(f"| {name} | {c} | failed | — | — | — | {failed[c]} |")
            continue
        t = timing[c]["best"]
        note = f"{timing[c]['errors']} of {docs_n} raised" if timing[c]["errors"] else ""
        ratio = "—"
        if c in PEERS and base["filter_svg"]:
            ratio = f"{t / base['filter_svg']:.2f}"
            if base["filter_svg+data"]:
                ratio += f" / {t / base['filter_svg+data']:.2f}"
        rows.append(
            f"| {name} | {c} | {fmt(mb / t)} | {fmt(docs_n / t)} | {fmt(t / docs_n * 1e6)} | {ratio} | {note} |"
        )
    return rows


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("folder", nargs="?", default=str(ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--rounds", type=int, default=7, help="timed rounds per set (default 7)")
    ap.add_argument("--large-mb", type=float, default=30.0, help="size of the large document (default 30)")
    ap.add_argument("--quick", action="store_true", help="small adversarial sizes and short samples, for a smoke run")
    ap.add_argument("--only", default="", help="comma-separated set names to run (corpus, icons, large, adversarial)")
    ap.add_argument("--check-child", nargs=2, help=argparse.SUPPRESS)
    ap.add_argument("--memory-child", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.check_child:
        child_check(*args.check_child)
        return 0
    if args.memory_child:
        child_memory(*args.memory_child)
        return 0

    try:
        import matplotlib
    except ImportError as e:
        sys.exit(f"{e}: install bench/requirements.txt first (see the top of bench/run.py)")
    matplotlib.use("Agg")
    OUT.mkdir(parents=True, exist_ok=True)
    inputs = OUT / "inputs"
    inputs.mkdir(exist_ok=True)
    contenders = make_contenders()
    min_sample = 0.02 if args.quick else 0.1
    rounds = max(1, args.rounds if not args.quick else min(args.rounds, 3))
    only = set(filter(None, args.only.split(",")))

    def wanted(kind: str) -> bool:
        return not only or kind in only

    results = {"sets": [], "scaling": [], "memory": None}
    started = time.time()

    # Corpus: icons under 2 KB and the rest.
    folder = Path(args.folder)
    files = sorted(p for p in folder.rglob("*") if p.suffix.lower() == ".svg" and p.is_file())
    if not files and (wanted("corpus") or wanted("icons")):
        print(f"no .svg files under {folder}; give the corpus folder as the first argument", file=sys.stderr)
        return 2
    docs = [p.read_bytes() for p in files]
    icons = [d for d in docs if len(d) < ICON_LIMIT]
    rest = [d for d in docs if len(d) >= ICON_LIMIT]
    print(f"{len(docs)} files under {folder}: {len(icons)} icons under 2 KB, {len(rest)} others", file=sys.stderr)
    for set_name, set_docs, kind in (("corpus", rest, "corpus"), ("icons", icons, "icons")):
        if not set_docs or not wanted(kind):
            continue
        timing = time_set(contenders, set_docs, CONTENDERS, rounds, min_sample)
        # A contender that raised on every file has measured nothing but its failure.
        failed = {c: "raised on every file" for c, t in timing.items() if t["errors"] == len(set_docs)}
        for c in failed:
            del timing[c]
        results["sets"].append({
            "name": set_name, "docs": len(set_docs), "bytes": sum(map(len, set_docs)),
            "timing": timing, "failed": failed, "out_bytes": {"filter_svg": output_bytes(contenders, set_docs)},
        })
        print(f"  {set_name} done", file=sys.stderr)

    def check(path: Path) -> tuple[dict, dict]:
        """Runs each contender once on the file in a child: failures, and output sizes."""
        failed, out_bytes = {}, {}
        for c in CONTENDERS:
            outcome = run_child(["--check-child", str(path), c], timeout=600)
            if not outcome["ok"]:
                failed[c] = outcome["error"]
            else:
                out_bytes[c] = outcome.get("out")
        return failed, out_bytes

    def single_docs(named: list[tuple[str, bytes, Path]]) -> list[dict]:
        """Times the contenders on each document, all documents interleaved."""
        entries, tasks = [], {}
        for set_name, data, path in named:
            path.write_bytes(data)
            failed, out_bytes = check(path)
            for c in CONTENDERS:
                if c not in failed:
                    tasks[(set_name, c)] = (contenders[c], [data])
            entries.append({"name": set_name, "docs": 1, "bytes": len(data), "timing": {}, "failed": failed,
                            "out_bytes": out_bytes})
        timing = time_tasks(tasks, rounds, min_sample)
        for entry in entries:
            entry["timing"] = {c: t for (n, c), t in timing.items() if n == entry["name"]}
            results["sets"].append(entry)
            print(f"  {entry['name']} done", file=sys.stderr)
        return entries

    # The large document, and the memory of one call on it.
    if wanted("large"):
        large = gen_large(int(args.large_mb * 1e6) if not args.quick else 3_000_000)
        large_path = inputs / "large.svg"
        single_docs([("large", large, large_path)])
        memory = {}
        for c in ("filter_svg", "filter_svg+data", "lxml"):
            m = run_child(["--memory-child", str(large_path), c], timeout=600)
            if "before_kb" in m:
                m["peak_bytes"] = (m["after_kb"] - m["before_kb"]) * 1024
                m["factor"] = m["peak_bytes"] / (m["in"] + m["out"])
            memory[c] = m
        results["memory"] = memory
        del large

    # Adversarial shapes at N and 2N.
    if wanted("adversarial"):
        for shape, description, gen, n1, n2 in adversarial_shapes(args.quick):
            # N and 2N are timed in the same rounds, so that their ratio
            # compares like with like.
            pair = single_docs([(f"{shape} {label}", gen(n), inputs / f"{shape}-{label}.svg")
                                for label, n in (("N", n1), ("2N", n2))])
            results["scaling"].append({"shape": shape, "description": description, "N": pair[0], "2N": pair[1]})

    results["elapsed"] = time.time() - started
    results["machine"] = machine_line()
    results["rounds"] = rounds
    report = render(results)
    (OUT / "report.md").write_text(report)
    (OUT / "results.json").write_text(json.dumps(results, indent=1, default=str))
    plot(results, OUT / "report.png")
    print(report)
    return 0


def best(entry: dict, contender: str) -> float | None:
    t = entry["timing"].get(contender)
    return t["best"] if t else None


def render(results: dict) -> str:
    lines = [
        "# filter_svg benchmark",
        "",
        f"Machine: {results['machine']}.",
        f"Each figure is the best of {results['rounds']} interleaved rounds; MB = 10^6 bytes of input. "
        "Peer ÷ filter is the peer's time divided by filter_svg's (without / with the data: allowlist): "
        "above 1, filter_svg is faster. lxml parser: XMLParser(resolve_entities=False, no_network=True, "
        "huge_tree=True); expat: ParserCreate() without handlers or namespace processing. "
        f"Run took {results['elapsed']:.0f} s.",
        "",
        "## Summary",
        "",
        "MB/s of each contender; docs/s of filter_svg; speed of filter_svg over each peer (the peer's time "
        "divided by filter_svg's; above 1, filter_svg is faster). Details per contender below.",
        "",
        "| set | docs | MB | filter_svg | filter_svg+data | lxml | expat | decode | filter_svg docs/s | "
        "× lxml | × expat | × decode |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for e in results["sets"]:
        mb = e["bytes"] / 1e6
        speeds = [fmt(mb / best(e, c)) if best(e, c) else "failed" for c in CONTENDERS]
        f = best(e, "filter_svg")
        docs_per_s = fmt(e["docs"] / f) if f else "—"
        ratios = [f"{best(e, c) / f:.2f}" if f and best(e, c) else "—" for c in PEERS]
        lines.append(f"| {e['name']} | {e['docs']} | {mb:.2f} | " + " | ".join(speeds) + f" | {docs_per_s} | "
                     + " | ".join(ratios) + " |")
    lines += [
        "",
        "## Throughput",
        "",
        "| set | contender | MB/s | docs/s | µs/doc | peer ÷ filter | note |",
        "|---|---|---:|---:|---:|---:|---|",
    ]
    for e in results["sets"]:
        lines += set_rows(f"{e['name']} ({e['docs']} docs, {e['bytes'] / 1e6:.2f} MB)", e["docs"], e["bytes"],
                          e["timing"], e["failed"])

    corpus = next((e for e in results["sets"] if e["name"] == "corpus"), None)
    icons = next((e for e in results["sets"] if e["name"] == "icons"), None)
    corpus_s_per_mb = {f: best(corpus, f) / (corpus["bytes"] / 1e6) for f in FILTERS if corpus and best(corpus, f)}

    targets = []
    if results["scaling"]:
        lines += [
            "",
            "## Adversarial shapes: N to 2N",
            "",
            "Ratio columns: time at 2N ÷ time at N. The last columns compare filter_svg's time per MB with its "
            "time per MB on the corpus, per MB of input and per MB of input plus output (the output of deep "
            "nesting is far larger than its input: every level gets a line of its own).",
            "",
            "| shape | N MB | 2N MB | filter_svg ms N / 2N | ratio | filter_svg+data ratio | lxml ratio | "
            "expat ratio | decode ratio | output ÷ input | s/MB in ÷ corpus | s/MB in+out ÷ corpus |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
        ]
        for s in results["scaling"]:
            n, n2 = s["N"], s["2N"]
            ratios = {}
            for c in CONTENDERS:
                a, b = best(n, c), best(n2, c)
                ratios[c] = b / a if a and b else None
            per_mb = {}
            for f in FILTERS:
                vals = [best(e, f) / (e["bytes"] / 1e6) for e in (n, n2) if best(e, f)]
                if vals and f in corpus_s_per_mb:
                    per_mb[f] = max(vals) / corpus_s_per_mb[f]
            a, b = best(n, "filter_svg"), best(n2, "filter_svg")
            ms = f"{fmt(a * 1e3) if a else 'failed'} / {fmt(b * 1e3) if b else 'failed'}"
            amplification = total_mb = None
            outs = [e.get("out_bytes", {}).get("filter_svg") for e in (n, n2)]
            corpus_out = corpus.get("out_bytes", {}).get("filter_svg") if corpus else None
            if all(outs) and a and b and corpus_out and "filter_svg" in corpus_s_per_mb:
                amplification = outs[1] / n2["bytes"]
                corpus_total = best(corpus, "filter_svg") / ((corpus["bytes"] + corpus_out) / 1e6)
                total_mb = max(t / ((e["bytes"] + o) / 1e6) for t, e, o in ((a, n, outs[0]), (b, n2, outs[1])))
                total_mb /= corpus_total
            lines.append(
                f"| {s['shape']} | {n['bytes'] / 1e6:.1f} | {n2['bytes'] / 1e6:.1f} | {ms} | "
                + " | ".join(fmt(ratios[c], 2) if ratios[c] else "failed" for c in CONTENDERS)
                + f" | {fmt(amplification, 2)} | {fmt(per_mb.get('filter_svg'), 2)} | {fmt(total_mb, 2)} |"
            )
            for f in FILTERS:
                r = ratios[f]
                targets.append((f"{s['shape']}: {f} N→2N time ratio < {ADVERSARIAL_SCALING}",
                                fmt(r, 2) if r else "failed", bool(r and r < ADVERSARIAL_SCALING)))
                p = per_mb.get(f)
                targets.append((f"{s['shape']}: {f} time per MB ≤ {ADVERSARIAL_PER_MB:g}× corpus",
                                f"{fmt(p, 2)}×" if p else "—", bool(p and p <= ADVERSARIAL_PER_MB)))

    if results["memory"]:
        lines += [
            "",
            "## Peak memory of one call on the large document",
            "",
            "| contender | input MB | output MB | peak above baseline MB | ÷ (input + output) |",
            "|---|---:|---:|---:|---:|",
        ]
        for c, m in results["memory"].items():
            if "factor" in m:
                lines.append(f"| {c} | {m['in'] / 1e6:.1f} | {m['out'] / 1e6:.1f} | {m['peak_bytes'] / 1e6:.1f} | "
                             f"{m['factor']:.2f} |")
            else:
                lines.append(f"| {c} | — | — | failed | {m.get('error', '')} |")
        for f in FILTERS:
            m = results["memory"].get(f, {})
            targets.append((f"memory: {f} peak ≤ {MEMORY_FACTOR:g}× (input + output)",
                            f"{m['factor']:.2f}×" if "factor" in m else "failed",
                            bool("factor" in m and m["factor"] <= MEMORY_FACTOR)))

    head = []
    for f in FILTERS:
        if corpus and best(corpus, f):
            t = best(corpus, f)
            lx, ex = best(corpus, "lxml"), best(corpus, "expat")
            head.append((f"corpus: {f} ≥ {CORPUS_VS_LXML:g}× lxml throughput",
                         f"{lx / t:.2f}×" if lx else "—", bool(lx and lx / t >= CORPUS_VS_LXML)))
            head.append((f"corpus: {f} ≥ expat throughput", f"{ex / t:.2f}×" if ex else "—",
                         bool(ex and ex / t >= 1.0)))
        if icons and best(icons, f):
            t = best(icons, f)
            lx = best(icons, "lxml")
            head.append((f"icons: {f} per-call time ≤ lxml's ÷ {ICONS_VS_LXML:g}",
                         f"{lx / t:.2f}×" if lx else "—", bool(lx and lx / t >= ICONS_VS_LXML)))
    targets = head + targets
    if targets:
        lines += ["", "## Targets", "", "| target | measured | met |", "|---|---:|---|"]
        lines += [f"| {name} | {value} | {'yes' if ok else '**no**'} |" for name, value, ok in targets]
    return "\n".join(lines) + "\n"


def plot(results: dict, path: Path) -> None:
    import matplotlib.pyplot as plt

    sets = results["sets"]
    fig, axes = plt.subplots(2, 1, figsize=(14, 10), constrained_layout=True)
    ax = axes[0]
    width = 0.8 / len(CONTENDERS)
    for i, c in enumerate(CONTENDERS):
        xs, ys = [], []
        for j, e in enumerate(sets):
            t = best(e, c)
            if t:
                xs.append(j + (i - (len(CONTENDERS) - 1) / 2) * width)
                ys.append(e["bytes"] / 1e6 / t)
        ax.bar(xs, ys, width, label=c, color=COLOURS[c])
    ax.set_yscale("log")
    ax.set_xticks(range(len(sets)), [e["name"] for e in sets], rotation=30, ha="right")
    ax.set_ylabel("MB/s (log scale; missing bar = failed)")
    ax.set_title("Throughput per input set")
    ax.legend(ncols=len(CONTENDERS), fontsize="small")
    ax.grid(axis="y", which="both", alpha=0.3)

    ax = axes[1]
    scaling = results["scaling"]
    if scaling:
        for i, c in enumerate(CONTENDERS):
            xs, ys = [], []
            for j, s in enumerate(scaling):
                a, b = best(s["N"], c), best(s["2N"], c)
                if a and b:
                    xs.append(j + (i - (len(CONTENDERS) - 1) / 2) * width)
                    ys.append(b / a)
            ax.bar(xs, ys, width, label=c, color=COLOURS[c])
        ax.axhline(2.0, color="grey", linestyle=":", linewidth=1)
        ax.axhline(ADVERSARIAL_SCALING, color="red", linestyle="--", linewidth=1, label=f"target {ADVERSARIAL_SCALING}")
        ax.set_xticks(range(len(scaling)), [s["shape"] for s in scaling])
        ax.set_ylabel("time at 2N ÷ time at N")
        ax.set_title("Adversarial shapes: scaling from N to 2N")
        ax.legend(ncols=len(CONTENDERS) + 1, fontsize="small")
    else:
        ax.set_visible(False)
    fig.savefig(path, dpi=110)
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
