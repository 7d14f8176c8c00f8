"""End to end through filter_svg: encodings, entities and hostile document
shapes reach the caller as output or as the one parsing error."""

import time

import pytest

from py_svg_sift import filter_svg

NS = "http://www.w3.org/2000/svg"
DECL = '<?xml version="1.0" encoding="utf-8"?>'
EXPECTED_TEXT = f'{DECL}\n<svg xmlns="{NS}">\n  <text>é€</text>\n</svg>'.encode()


@pytest.mark.parametrize("document", [
    f'<svg xmlns="{NS}"><text>é€</text></svg>'.encode("utf-8"),
    b"\xef\xbb\xbf" + f'<svg xmlns="{NS}"><text>é€</text></svg>'.encode("utf-8"),
    b"\xff\xfe" + f'<svg xmlns="{NS}"><text>é€</text></svg>'.encode("utf-16-le"),
    b"\xfe\xff" + f'<?xml version="1.0" encoding="UTF-16"?><svg xmlns="{NS}"><text>é€</text></svg>'.encode("utf-16-be"),
    f'<?xml version="1.0" encoding="ISO-8859-1"?><svg xmlns="{NS}"><text>é&#x20AC;</text></svg>'.encode("latin-1"),
    f'<?xml version="1.0" encoding="us-ascii"?><svg xmlns="{NS}"><text>&#233;&#8364;</text></svg>'.encode("ascii"),
])
def test_encodings_reach_the_same_output(document):
    assert filter_svg(document) == EXPECTED_TEXT


@pytest.mark.parametrize("document", [
    b"",
    b"\xef\xbb\xbf",
    b" <?xml version='1.0'?><svg/>",
    b"<?xml version='2.0'?><svg/>",
    f'<?xml version="1.0" encoding="UTF-16"?><svg xmlns="{NS}"/>'.encode(),
    f'<?xml version="1.0" encoding="windows-1252"?><svg xmlns="{NS}"/>'.encode(),
    f'<?xml version="1.0" encoding="us-ascii"?><svg xmlns="{NS}">\xc3\xa9</svg>'.encode("latin-1"),
    b"\xff\xfe" + f'<?xml version="1.0" encoding="UTF-8"?><svg xmlns="{NS}"/>'.encode("utf-16-le"),
    f'<svg xmlns="{NS}">\xff</svg>'.encode("latin-1"),
    f'<svg xmlns="{NS}"><x:g/></svg>'.encode(),
    f'<svg xmlns="{NS}">&undefined;</svg>'.encode(),
    f'<svg xmlns="{NS}">&#X41;</svg>'.encode(),
    f'<svg xmlns="{NS}">]]></svg>'.encode(),
    f'<svg xmlns="{NS}"/><svg xmlns="{NS}"/>'.encode(),
    f'<svg xmlns="{NS}" a="1" a="2"/>'.encode(),
])
def test_unreadable_documents(document):
    with pytest.raises(ValueError, match="^XML parsing error$"):
        filter_svg(document)


def test_entities_expand_to_elements_in_content_only():
    document = (f'<!DOCTYPE svg [<!ENTITY e "<g/>">]>'
                f'<svg xmlns="{NS}"><text id="&e;">&e;</text></svg>').encode()
    assert filter_svg(document) == (
        f'{DECL}\n<svg xmlns="{NS}">\n  <text id="&lt;g/&gt;">\n    <g/>\n  </text>\n</svg>'.encode())


def billion_laughs(levels=10):
    lines = ['<!ENTITY lol0 "lol">']
    for i in range(1, levels):
        lines.append(f'<!ENTITY lol{i} "{("&lol%d;" % (i - 1)) * 10}">')
    return (f'<!DOCTYPE svg [{"".join(lines)}]><svg xmlns="{NS}"><text>&lol{levels - 1};</text></svg>').encode()


def amplification(entity_chars, references):
    return (f'<!DOCTYPE svg [<!ENTITY big "{"x" * entity_chars}">]>'
            f'<svg xmlns="{NS}"><text>{"&big;" * references}</text></svg>').encode()


def test_expansion_bombs_fail_fast():
    for document in (billion_laughs(), amplification(1_000_000, 10_000)):
        start = time.perf_counter()
        with pytest.raises(ValueError, match="^XML parsing error$"):
            filter_svg(document)
        assert time.perf_counter() - start < 5


def test_repeated_expansion_below_the_guard_succeeds():
    # 5 MB of expansion: above the 100x ratio, below the 8 MiB floor
    result = filter_svg(amplification(100_000, 50))
    assert b"<text>" + b"x" * 5_000_000 + b"</text>" in result
    # 20 MB from a 100 kB document exceeds both bounds
    with pytest.raises(ValueError, match="^XML parsing error$"):
        filter_svg(amplification(100_000, 200))


def test_deep_nesting_stays_linear():
    depth = 100_000
    document = f'<svg xmlns="{NS}">'.encode() + b"<g>" * depth + b"</g>" * depth + b"</svg>"
    result = filter_svg(document)
    assert result.count(b"<g>") == depth - 1 and result.count(b"<g/>") == 1
    # indentation is capped, so each level costs a bounded number of bytes
    assert len(result) < depth * 2 * 70


def test_many_prefixes_and_elements():
    prefixes = "".join(f' xmlns:p{i}="urn:p{i}"' for i in range(10_000))
    document = (f'<svg xmlns="{NS}"{prefixes}>' + "<g/>" * 100_000 + "</svg>").encode()
    result = filter_svg(document)
    assert result.count(b"<g/>") == 100_000
    assert b"urn:p" not in result
