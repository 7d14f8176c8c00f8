"""End to end through filter_svg: attributes, references and CSS, each case an
input fragment and the exact bytes it comes out as."""

import pytest

from py_svg_sift import filter_svg

NS = "http://www.w3.org/2000/svg"
XLINK = "http://www.w3.org/1999/xlink"
DECL = '<?xml version="1.0" encoding="utf-8"?>'


def doc(body):
    """A document whose root declares the SVG and XLink namespaces."""
    return f'<svg xmlns="{NS}" xmlns:xlink="{XLINK}">{body}</svg>'.encode()


def one_child(line):
    """The output of doc() with one written child element."""
    return f'{DECL}\n<svg xmlns="{NS}">\n  {line}\n</svg>'.encode()


ATTRIBUTES = [
    ("unchanged", '<rect width="10"/>', '<rect width="10"/>'),
    ("trimmed", '<rect width=" 10 "/>', '<rect width="10"/>'),
    ("name is case-sensitive", '<rect Width="10"/>', "<rect/>"),
    ("event handlers", '<rect onclick="x()" onload="y()" onmouseover="z()"/>', "<rect/>"),
    ("nbsp becomes a space", '<rect id="a\u00a0b"/>', '<rect id="a b"/>'),
    ("ascii controls stay", '<rect id="a\tb"/>', '<rect id="a\tb"/>'),
    ("non-ascii rebuilt untrimmed", '<rect aria-label=" Grüße "/>', '<rect aria-label=" Gre "/>'),
    ("aria trimmed when ascii", '<rect aria-label=" Hello "/>', '<rect aria-label="Hello"/>'),
    ("verbatim", '<svg title=" Grüße " description="é"/>', '<svg description="é" title=" Grüße "/>'),
    ("data- kept as received", '<rect data-x=" é " data-="1"/>', '<rect data-="1" data-x=" é "/>'),
    ("short unknown names", '<rect aria="1" x="1"/>', '<rect x="1"/>'),
    ("xml namespace dropped", '<text xml:space="preserve" xml:lang="en" lang="en"/>', '<text lang="en"/>'),
    ("foreign namespace dropped", f'<rect xmlns:p="urn:p" p:fill="red" fill="blue"/>', '<rect fill="blue"/>'),
    ("xlink other than href", '<use xlink:title="t" xlink:show="new" xlink:role="r"/>', "<use/>"),
    ("xlink:href becomes href", '<use xlink:href="#a"/>', '<use href="#a"/>'),
    ("href on image", '<image href="a.png"/>', '<image href="a.png"/>'),
    ("href on a is dropped", '<a href="/x" xlink:href="/y"/>', "<a/>"),
    ("href on rect and textPath", '<g><rect href="#a"/><textPath xlink:href="#b"/></g>',
     "<g>\n    <rect/>\n    <textPath/>\n  </g>"),
    ("first href only", '<use xlink:href="#a" href="#b"/>', '<use href="#a"/>'),
    ("first href dropped, none kept", '<use href="javascript:x" xlink:href="#b"/>', "<use/>"),
    ("reference elements",
     '<g><feImage href="#a"/><pattern href="#b"/><linearGradient href="#c"/><radialGradient href="#d"/></g>',
     '<g>\n    <feImage href="#a"/>\n    <pattern href="#b"/>\n    <linearGradient href="#c"/>\n'
     '    <radialGradient href="#d"/>\n  </g>'),
    # HTML leaves SVG content at a font start tag with a color attribute
    ("color dropped on font only",
     '<g><font color="red" horiz-adv-x="1"/><font color=" red "/><text color="red"/><glyph color="red"/></g>',
     '<g>\n    <font horiz-adv-x="1"/>\n    <font/>\n    <text color="red"/>\n    <glyph color="red"/>\n  </g>'),
    ("attributeName kept", '<animate attributeName="x"/>', '<animate attributeName="x"/>'),
    ("attributeName trimmed", '<animate attributeName=" x "/>', '<animate attributeName="x"/>'),
    ("attributeName targets refused",
     '<g><set attributeName="fill"/><set attributeName="href"/><set attributeName="style"/>'
     '<set attributeName="xlink:href"/><set attributeName="onclick"/><set attributeName="data-x"/></g>',
     "<g>\n    <set/>\n    <set/>\n    <set/>\n    <set/>\n    <set/>\n    <set/>\n  </g>"),
    ("sorted by local name", '<rect y="1" x="2" class="c"/>', '<rect class="c" x="2" y="1"/>'),
    ("rewritten ones sorted too", '<use y=" 1 " xlink:href="#a" x="2"/>', '<use href="#a" x="2" y="1"/>'),
    ("values escaped", '<rect id="&quot;&lt;&amp;&#10;&#13;&apos;"/>', '<rect id="&quot;&lt;&amp;&#xA;&#xD;&apos;"/>'),
    ("fill reference kept", '<rect fill="url(#g)"/>', '<rect fill="url(#g)"/>'),
    ("fill reference reduced", '<rect fill="url(https://evil.example/p.svg#g) red"/>',
     '<rect fill="url(/p.svg#g) red"/>'),
    ("style attribute", '<rect style="fill:url(javascript:x);stroke:red"/>', '<rect style="fill:url(#);stroke:red"/>'),
    ("style never dropped", '<rect style="\\41"/>', '<rect style=""/>'),
]


@pytest.mark.parametrize("body,line", [c[1:] for c in ATTRIBUTES], ids=[c[0] for c in ATTRIBUTES])
def test_attributes(body, line):
    assert filter_svg(doc(body)) == one_child(line)


# (reference, answer or None for dropped), through an href on <use>
REFERENCES = [
    ("foo.png", "foo.png"),
    ("images/a.png?x=1#y", "images/a.png?x=1#y"),
    ("#grad", "#grad"),
    ("", ""),
    ("/abs/p.png", "/abs/p.png"),
    ("https://evil.example/img.png", "/img.png"),
    ("//evil.example/x", "/x"),
    ("ftp://evil.example/x", "/x"),
    ("https://evil.example", None),
    ("/", None),
    ("/#top", None),
    ("..", None),
    ("/?", "/?"),
    ("../x", "/x"),
    ("./a:b", "a%3ab"),
    ("a/b:c?d:e#f:g", "a/b%3ac?d:e#f:g"),
    ("x.png?a(b)#c(d)", "x.png?a%28b)#c%28d)"),
    ("/.//host/x", None),
    ("javascript:alert(1)", None),
    (" JAVASCRIPT:alert(1) ", None),
    ("x y.png", "x%20y.png"),
    # attribute values lose non-ASCII characters before the reference is read
    ("ü.png", ".png"),
    ("http://[::1/x", None),
    ("web+x:/\\evil.example/x", None),
    ("data:image/png;base64,iVBORw0K", None),
    ("https://ex\u00e4mple.com/a", "/a"),
]


@pytest.mark.parametrize("reference,answer", REFERENCES)
def test_references(reference, answer):
    attr = reference.replace("&", "&amp;").replace('"', "&quot;")
    expected = "<use/>" if answer is None else f'<use href="{answer}"/>'
    assert filter_svg(doc(f'<use href="{attr}"/>')) == one_child(expected)


DATA_URLS = [
    # (reference, allowlist, kept?)
    ("data:image/png;base64,iVBORw0K", None, False),
    ("data:image/png;base64,iVBORw0K", {}, False),
    ("data:image/png;base64,iVBORw0K", {"image": ["png"]}, True),
    ("DATA:Image/PNG;BASE64,iVBORw0K", {"image": ["png"]}, True),
    ("data:image/jpeg;base64,AAAA", {"image": ["png"]}, False),
    ("data:image/png", {"image": ["png"]}, False),
    ("data:image/png;base64,A", {"image": ["png"]}, False),  # base64 that does not decode
    ("data:,hello", {"text": ["plain"]}, True),
    ("data:,hello", {"image": ["png"]}, False),
    ("data:image/png;charset=x;base64,AAAA", {"image": ["png"]}, True),
    ("data:image/png;base64,AAAA", {"Image": ["png"]}, False),
    ("data:image/png;base64,AAAA", {"image": ["PNG"]}, False),
    ("data:image/svg+xml,%3Csvg%2F%3E", {"image": ["svg+xml"]}, True),
]


@pytest.mark.parametrize("reference,allowlist,kept", DATA_URLS)
def test_data_urls(reference, allowlist, kept):
    expected = f'<image href="{reference}"/>' if kept else "<image/>"
    assert filter_svg(doc(f'<image href="{reference}"/>'), allowlist) == one_child(expected)


STYLE_SHEETS = [
    ("fill:red", "fill:red"),
    ("", ""),
    ("a{fill:url(#g)}", "a{fill:url(#g)}"),
    ("a{fill:URL(#g)}", "a{fill:URL(#g)}"),
    ("a{fill:url('a b.png')}", "a{fill:url(a%20b.png)}"),
    ("a{b:url(javascript:alert(1))}", "a{b:url(1))}"),
    ("a{b:url(a.png", "a{b:url()"),
    ("url(a\\b.png)", "url(a/b.png)"),
    ("a{b:c}@IMPORT 'x';d{e:f}", "a{b:c}d{e:f}"),
    ("@import url(x.css);a{b:c}", "x.css);a{b:c}"),
    ("@media print{a{b:c}}", "@media print{a{b:c}}"),
    ("a{color:\\72 ed}", "a{}"),
    ("a{b:\\72 ed;c:d}", "a{c:d}"),
    ("svg{background-image:image-set(\"https://tracker.example/p.png\" 1x)}",
     "svg{\"https://tracker.example/p.png\" 1x)}"),
    ("a{b:-WEBKIT-Image-Set('//t.example/p.png' 1x);c:d}", "a{'//t.example/p.png' 1x);c:d}"),
    ("a{b:url(https://cdn.example/x.png)}", "a{b:url(/x.png)}"),
    ("a{b:url(\"x.png#a'b\")}", "a{b:url(#)}"),
    ("a > b{c:d}", "a &gt; b{c:d}"),
    ("a{b:url(ü.png)}", "a{b:url(%C3%BC.png)}"),
]


@pytest.mark.parametrize("css,answer", STYLE_SHEETS)
def test_style_sheets(css, answer):
    text = css.replace("&", "&amp;").replace("<", "&lt;")
    assert filter_svg(doc(f"<style>{text}</style>")) == one_child(f"<style>{answer}</style>")


def test_style_data_url_with_allowlist():
    css = "a{b:url(data:image/png;base64,AAAA)}"
    assert filter_svg(doc(f"<style>{css}</style>"), {"image": ["png"]}) == one_child(f"<style>{css}</style>")
    assert filter_svg(doc(f"<style>{css}</style>")) == one_child("<style>a{b:url(#)}</style>")
    spaced = "a{b:url('data:image/png,a b')}"
    assert filter_svg(doc(f"<style>{spaced}</style>"), {"image": ["png"]}) == one_child(
        "<style>a{b:url(#)}</style>")


def test_example_document():
    with open(__file__.rsplit("/tests/", 1)[0] + "/examples/unsafe.svg", "rb") as f:
        result = filter_svg(f.read(), {"image": ["png"]})
    for banned in (b"script", b"onload", b"onclick", b"javascript", b"evil.example",
                   b"foreignObject", b"@import", b"xlink"):
        assert banned not in result
    assert b'href="data:image/png;base64,' in result
    assert b'<use href="/sprite.svg#icon"/>' in result
