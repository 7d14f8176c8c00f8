"""End to end through filter_svg: which elements survive, what happens to the
document's structure, namespaces, style sheets and layout."""

import pytest

from py_svg_sift import filter_svg

NS = "http://www.w3.org/2000/svg"
DECL = '<?xml version="1.0" encoding="utf-8"?>'


def svg(body, attrs=""):
    return f'<svg xmlns="{NS}"{attrs}>{body}</svg>'.encode()


def out(*lines):
    return "\n".join((DECL,) + lines).encode()


CASES = [
    # removed subtrees: the element, its text and attributes are gone
    ("script", svg('<script type="a">alert(1)</script><rect/>'),
     out(f'<svg xmlns="{NS}">', "  <rect/>", "</svg>")),
    ("allowed inside removed", svg("<foreignObject><rect/><g>t</g></foreignObject><circle/>"),
     out(f'<svg xmlns="{NS}">', "  <circle/>", "</svg>")),
    ("removed styles and text", svg("<metadata><style>x</style>text</metadata><g/>"),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("processing instructions", f'<?pi a?><svg xmlns="{NS}"><?pi b?><g/></svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("comments", svg("<!-- c --><g/><!-- d -->"),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    # the declaration
    ("version and standalone",
     f'<?xml version="1.1" encoding="UTF-8" standalone="yes"?><svg xmlns="{NS}"/>'.encode(),
     f'<?xml version="1.1" encoding="utf-8"?>\n<svg xmlns="{NS}"/>'.encode()),
    ("no declaration", svg(""), out(f'<svg xmlns="{NS}"/>')),
    # the input's own layout is kept
    ("indented input", svg("\n  <g>\n    <rect/>\n  </g>\n"),
     out(f'<svg xmlns="{NS}">', "  <g>", "    <rect/>", "  </g>", "</svg>")),
    ("tabs and CR kept", svg("\r\n\t<g/>\r\n"),
     f'{DECL}\n<svg xmlns="{NS}">\r\n\t<g/>\r\n</svg>'.encode()),
    ("text escaping", svg("<text>a &amp; b &lt; c &gt; \"'</text>"),
     out(f'<svg xmlns="{NS}">', "  <text>a &amp; b &lt; c &gt; \"'</text>", "</svg>")),
    ("cdata becomes text", svg("<text><![CDATA[<b>&]]></text>"),
     out(f'<svg xmlns="{NS}">', "  <text>&lt;b&gt;&amp;</text>", "</svg>")),
    # style sheets
    ("style text", svg("<style>a{fill:red}</style>"),
     out(f'<svg xmlns="{NS}">', "  <style>a{fill:red}</style>", "</svg>")),
    ("empty style", svg("<style/>"), out(f'<svg xmlns="{NS}">', "  <style></style>", "</svg>")),
    ("elements inside style", svg("<style>a{}<rect/>b{}<style>c</style>d{}</style>"),
     out(f'<svg xmlns="{NS}">', "  <style>a{}b{}d{}</style>", "</svg>")),
    ("style split by comment and cdata", svg("<style>a{<!--x-->}<![CDATA[b>c{}]]></style>"),
     out(f'<svg xmlns="{NS}">', "  <style>a{}b&gt;c{}</style>", "</svg>")),
    ("style in no namespace", f'<svg xmlns="{NS}"><style xmlns="">a</style><g/></svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    # namespaces and prefixes
    ("prefixed svg", f'<s:svg xmlns:s="{NS}"><s:g><s:rect/></s:g></s:svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g>", "    <rect/>", "  </g>", "</svg>")),
    ("prefixed svg under foreign default",
     f'<s:svg xmlns="urn:x" xmlns:s="{NS}"><s:g/><g/></s:svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("extra bindings pruned",
     f'<svg xmlns="{NS}" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:i="urn:i"><g xmlns:j="urn:j"/></svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("default redeclared inside", f'<svg xmlns="{NS}"><g xmlns="{NS}"/></svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("foreign element", f'<svg xmlns="{NS}"><rect xmlns="http://www.w3.org/1999/xhtml"/><g/></svg>'.encode(),
     out(f'<svg xmlns="{NS}">', "  <g/>", "</svg>")),
    ("xlink-prefixed element", f'<svg xmlns="{NS}" xmlns:xlink="http://www.w3.org/1999/xlink"><xlink:g/></svg>'.encode(),
     out(f'<svg xmlns="{NS}"/>')),
    # the allowlist: exact local names
    ("case matters", svg("<SVG/><Svg/><clippath/><clipPath/><lineargradient/>"),
     out(f'<svg xmlns="{NS}">', "  <clipPath/>", "</svg>")),
    ("mpath and mPath", svg("<mpath/><mPath/>"),
     out(f'<svg xmlns="{NS}">', "  <mpath/>", "  <mPath/>", "</svg>")),
    ("g as root", f'<g xmlns="{NS}"><rect/></g>'.encode(), out(f'<g xmlns="{NS}">', "  <rect/>", "</g>")),
    ("not allowed", svg("<cursor/><font-face/><missing-glyph/><a/>"),
     out(f'<svg xmlns="{NS}">', "  <a/>", "</svg>")),
    # deep nesting: indentation is capped at 60 spaces
    ("deep nesting", svg("<g>" * 32 + "</g>" * 32),
     out(f'<svg xmlns="{NS}">', *["  " * min(i, 30) + "<g>" for i in range(1, 32)],
         "  " * 30 + "<g/>", *["  " * min(i, 30) + "</g>" for i in range(31, 0, -1)], "</svg>")),
]


@pytest.mark.parametrize("document,expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_documents(document, expected):
    assert filter_svg(document) == expected


@pytest.mark.parametrize("document", [
    b"<svg/>",
    b'<svg xmlns="http://www.w3.org/2000/svg/"/>',
    b'<svg xmlns="HTTP://WWW.W3.ORG/2000/SVG"/>',
    b'<svg xmlns="http://www.w3.org/1999/xhtml"><svg xmlns="http://www.w3.org/2000/svg"/></svg>',
    svg("", "").replace(b"<svg ", b"<SVG ").replace(b"</svg>", b"</SVG>"),
    b'<script xmlns="http://www.w3.org/2000/svg"/>',
])
def test_nothing_survives(document):
    with pytest.raises(ValueError, match="^XML encoding error$"):
        filter_svg(document)


def test_output_is_stable_when_filtered_again():
    document = svg("\n <g><text>a<tspan>b</tspan></text><style>x{}</style></g>\n")
    once = filter_svg(document)
    assert filter_svg(once) == once
