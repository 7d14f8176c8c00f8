"""Reference and CSS texts built to hit the worst case of the loops that read
them (hosts, IDNA, Punycode, MIME parameters, paths, CSS scanning), each grown
by a count n. bench/run.py times documents made of them at N and 2N, and
tools/fuzz_seeds.py seeds the slow-input fuzzing mode with them; the C++ tests
build the same shapes (tests/cpp/reference_cost_test.cpp)."""

from __future__ import annotations

# CJK ideograph blocks, in order: the unified block, then extensions B to G.
IDEOGRAPH_RANGES = ((0x4E00, 0x9FFF), (0x20000, 0x2A6DF), (0x2A700, 0x2B738), (0x2B740, 0x2B81D),
                    (0x2B820, 0x2CEA1), (0x2CEB0, 0x2EBE0), (0x30000, 0x3134A))


def percent_encoded(text: str) -> str:
    return "".join(f"%{b:02X}" for b in text.encode())


def distinct_ideographs(n: int) -> str:
    out = []
    for first, last in IDEOGRAPH_RANGES:
        for cp in range(first, last + 1):
            if len(out) == n:
                return "".join(out)
            out.append(chr(cp))
    raise ValueError(f"no {n} distinct ideographs")


def combining_marks_host(n: int) -> str:
    """A host of n U+0301 then n U+0316: every mark out of canonical order."""
    return "ws://a" + "%CC%81" * n + "%CC%96" * n + "/x"


def punycode_label_host(n: int) -> str:
    """A long xn-- label after a non-ASCII label, so that IDNA decodes it."""
    return "ws://%C3%A9.xn--" + "a" * n + "-" + "a" * n + "/x"


def ideographs_host(n: int) -> str:
    """A host of n distinct ideographs: Punycode encodes n distinct code points."""
    return "ws://" + percent_encoded(distinct_ideographs(n)) + "/x"


def mime_parameters(n: int) -> str:
    """A base64 data: URL whose MIME type has n parameters."""
    return "data:image/png;" + "".join(f"p{i}=v;" for i in range(n)) + "base64,AAAA"


def dot_segments(n: int) -> str:
    """n segments and then n double-dot segments, each shortening the path."""
    return "/" + "a/" * n + "%2e./" * n + "x"


def ipv4_number(n: int) -> str:
    """A hexadecimal IPv4 number with n leading zeros."""
    return "http://0x" + "0" * n + "1/x"


def escaped_path(n: int) -> str:
    """A path of percent escapes, colons and parentheses that the policy escapes again."""
    return "/" + "%41:(" * n + "?" + "(" * n + "#" + "(" * n


def base64_body(n: int) -> str:
    """A data: URL body of percent-encoded base64 with white space."""
    return "data:image/png;base64," + "%41%41 A" * n


def css_urls(n: int) -> str:
    """n url( openings without a closing parenthesis, escapes and @ marks."""
    return "a{fill:url(" * n + "\\@import " * n + "image-set(" * n


SHAPES = {
    "combining-marks": combining_marks_host,
    "punycode-label": punycode_label_host,
    "ideographs": ideographs_host,
    "mime-parameters": mime_parameters,
    "dot-segments": dot_segments,
    "ipv4-number": ipv4_number,
    "escaped-path": escaped_path,
    "base64-body": base64_body,
}
