"""Heavy memory and thread checks: 100,000 calls mixing good documents, every
kind of argument error and both ValueErrors leave Python-level allocations and
the process's peak RSS flat; eight threads filtering different documents at
once get the bytes that sequential calls give, also when they race for the
first use of the lookup tables in a fresh interpreter."""

import gc
import resource
import subprocess
import sys
import textwrap
import threading
import tracemalloc

from py_svg_sift import filter_svg
from sequences import Exploding, Subtypes, mutating_allowlist

NS = "http://www.w3.org/2000/svg"
SMALL = f'<svg xmlns="{NS}"><rect width="1"/></svg>'.encode()


def _large_document():
    # Every path that makes new text: rewritten values, references, CSS,
    # style sheets, kept and dropped data: URLs, removed subtrees, entities.
    row = (
        '<g id=" g\u00a0{i} " transform="translate({i})" onclick="x()">'
        '<use xlink:href="https://h.example/s.svg#i{i}" href="#b"/>'
        '<image href="data:image/png;base64,iVBORw0KGgo=" width="{i}"/>'
        '<image href="data:text/html,x"/>'
        '<rect style="fill:url(\'a b{i}.png\');@import \'x\';c:\\72 ed" fill="url(#p{i})"/>'
        '<text aria-label=" Gr\u00fc\u00dfe " data-x="\u00e9">&e;&#x41;<![CDATA[<b>]]>t</text>'
        '<script>alert({i})</script><foreignObject><div/></foreignObject>'
        '<style>a{{fill:url(javascript:x)}} @import url(y.css); b{{c:url(/p{i}.png)}}</style>'
        "</g>"
    )
    body = "".join(row.format(i=i) for i in range(60))
    return (
        f'<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE svg [<!ENTITY e "<g/>x">]>'
        f'<svg xmlns="{NS}" xmlns:xlink="http://www.w3.org/1999/xlink">{body}</svg>'
    ).encode()


LARGE = _large_document()
ALLOWLIST = {"image": ["png", "jpeg"], "text": ("plain",)}


CALLS = [
    # good documents, with and without an allowlist
    (lambda: filter_svg(SMALL), None),
    (lambda: filter_svg(LARGE, ALLOWLIST), None),
    (lambda: filter_svg(LARGE), None),
    (lambda: filter_svg(SMALL, {"image": Subtypes("png")}), None),
    # every kind of argument error
    (lambda: filter_svg(), TypeError),
    (lambda: filter_svg(SMALL, {}, {}), TypeError),
    (lambda: filter_svg(SMALL, foo=1), TypeError),
    (lambda: filter_svg(SMALL, {}, keep_data_url_mime_types={}), TypeError),
    (lambda: filter_svg(svg=SMALL), TypeError),
    (lambda: filter_svg("<svg/>"), TypeError),
    (lambda: filter_svg(None), TypeError),
    (lambda: filter_svg(bytearray(SMALL)), TypeError),
    (lambda: filter_svg(SMALL, [("image", ["png"])]), TypeError),
    (lambda: filter_svg(SMALL, {1: ["png"]}), TypeError),
    (lambda: filter_svg(SMALL, {"image": ["png", 2]}), TypeError),
    (lambda: filter_svg(SMALL, {"image": "png"}), TypeError),
    (lambda: filter_svg(SMALL, {"image": {"png"}}), TypeError),
    (lambda: filter_svg(SMALL, {"image": None}), TypeError),
    (lambda: filter_svg(SMALL, {"\udc80": ["png"]}), UnicodeEncodeError),
    (lambda: filter_svg(SMALL, {"image": ["\udc80"]}), UnicodeEncodeError),
    (lambda: filter_svg(SMALL, {"image": Exploding(KeyError, "boom")}), KeyError),
    (lambda: filter_svg(SMALL, mutating_allowlist()), BaseException),
    # both ValueErrors, one of them after much output was already written
    (lambda: filter_svg(b"<svg"), ValueError),
    (lambda: filter_svg(LARGE[:-7]), ValueError),
    (lambda: filter_svg(b"<svg/>"), ValueError),
    (lambda: filter_svg(f'<html xmlns="{NS}x"><svg xmlns="{NS}"/></html>'.encode()), ValueError),
]


def _run(count):
    for n in range(count):
        call, expected = CALLS[n % len(CALLS)]
        if expected is None:
            call()
            continue
        try:
            call()
        except expected:
            pass
        else:
            raise AssertionError(f"call {n % len(CALLS)} did not raise {expected.__name__}")


def _peak_rss_kib():
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    # Linux counts ru_maxrss in KiB, macOS in bytes.
    return peak // 1024 if sys.platform == "darwin" else peak


def test_hundred_thousand_mixed_calls_leave_memory_flat():
    _run(5 * len(CALLS) * 40)  # warm up: lookup tables, caches, allocator pools
    gc.collect()
    rss_before = _peak_rss_kib()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    _run(100_000)
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    rss_after = _peak_rss_kib()
    grown = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    print(f"\n100000 calls: tracemalloc growth {grown} bytes; "
          f"peak RSS {rss_before} KiB before, {rss_after} KiB after")
    # A leak of one small object per call would show as megabytes here.
    assert grown < 100 * 1024, grown
    # C++ allocations are invisible to tracemalloc; a leak of the output
    # buffer of the large document (about 30 KB per call) would add gigabytes.
    assert rss_after - rss_before < 8 * 1024, (rss_before, rss_after)


def _thread_documents():
    documents = []
    for i in range(8):
        body = "".join(
            f'<g id="t{i}-{k}"><rect width="{i}" style="fill:url(#p{k})"/>'
            f'<use href="https://h/{i}/{k}.svg#x"/><text>{i}&amp;{k}</text></g>'
            for k in range(30 + 10 * i)
        )
        documents.append(f'<svg xmlns="{NS}" data-n="{i}">{body}</svg>'.encode())
    documents[3] = LARGE
    documents[5] = b"<svg"  # a failing document among them
    return documents


def _outcome(document, allowlist):
    try:
        return filter_svg(document, allowlist)
    except ValueError as error:
        return error.args


def test_eight_threads_get_the_bytes_of_sequential_calls():
    documents = _thread_documents()
    allowlists = [None, ALLOWLIST] * 4
    expected = [_outcome(d, a) for d, a in zip(documents, allowlists)]
    barrier = threading.Barrier(8)
    mismatches = []

    def worker(i):
        barrier.wait()
        for _ in range(150):
            if _outcome(documents[i], allowlists[i]) != expected[i]:
                mismatches.append(i)
                return

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not mismatches


def test_threads_racing_for_first_use_in_a_fresh_interpreter():
    # The element and attribute tables are built on first use; here eight
    # threads make that first use together, before any sequential call.
    script = textwrap.dedent(f"""
        import sys, threading
        from py_svg_sift import filter_svg
        doc = {LARGE!r}
        barrier = threading.Barrier(8)
        results = [None] * 8
        def worker(i):
            barrier.wait()
            results[i] = filter_svg(doc, {ALLOWLIST!r})
        threads = [threading.Thread(target=worker, args=(i,)) for i in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        sys.exit(0 if len(set(results)) == 1 and results[0] == filter_svg(doc, {ALLOWLIST!r}) else 1)
    """)
    for _ in range(3):
        completed = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=120)
        assert completed.returncode == 0, completed.stderr.decode(errors="replace")
