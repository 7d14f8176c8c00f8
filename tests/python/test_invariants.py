"""Invariants of filter_svg over generated hostile documents and over the
shared real-world corpus: every call either raises ValueError with one of the
two messages or returns well-formed UTF-8 XML that holds only allowlisted SVG
elements and table attributes, no reference with a scheme (other than an
allowed data: type) or a host, and that filtering again leaves unchanged.

The generated documents are random trees of allowed and disallowed elements
with attributes from the table and outside it, references, CSS, entities,
CDATA sections, comments, processing instructions and several encodings, some
of them cut short or corrupted. SVG_SIFT_INVARIANT_EXAMPLES sets how many
documents each property sees (a few hundred by default; raise it for a long
run)."""

import os
import pathlib
import re
import xml.parsers.expat

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from py_svg_sift import filter_svg

SVG_NS = "http://www.w3.org/2000/svg"
XLINK_NS = "http://www.w3.org/1999/xlink"
XHTML_NS = "http://www.w3.org/1999/xhtml"

ALLOWED_ELEMENTS = frozenset("""
a altGlyph altGlyphDef altGlyphItem animate animateColor animateMotion animateTransform circle
clipPath color-profile defs desc ellipse feBlend feColorMatrix feComponentTransfer feComposite
feConvolveMatrix feDiffuseLighting feDisplacementMap feDistantLight feDropShadow feFlood feFuncA
feFuncB feFuncG feFuncR feGaussianBlur feImage feMerge feMergeNode feMorphology feOffset
fePointLight feSpecularLighting feSpotLight feTile feTurbulence filter flowDiv flowLine flowPara
flowRegion flowRoot flowSpan flowTref font g glyph glyphRef hkern image line linearGradient marker
mask meshgradient meshpatch meshrow mpath mPath path pattern polygon polyline radialGradient rect
set solidColor stop svg switch symbol text textPath title tref tspan use view vkern
""".split())
assert len(ALLOWED_ELEMENTS) == 82

TABLE_ATTRIBUTES = frozenset("""
animateColor animateMotion animateTransform arabic-form baseFrequency baseline-shift bbox begin
blend by class clip-rule color cx cy d dur dx dy enable-background end fill-opacity fill-rule
filterRes flood-color flood-opacity font-family font-size font-size-adjust format fr from fx fy g1
g2 glyph-name glyph-orientation-horizontal glyph-orientation-vertical glyphRef gradientTransform
height in in2 kernelMatrix kernelUnitLength kerning keyPoints keySplines keyTimes lang
letter-spacing lighting-color line-height local markerHeight markerWidth max media min name offset
opacity order orient orientation origin panose-1 path patternTransform points preserveAspectRatio r
radius refX refY repeatCount repeatDur requiredExtensions requiredFeatures result rotate rx ry
solid-color startOffset stdDeviation stop-color stop-opacity string stroke-dasharray
stroke-dashoffset stroke-miterlimit stroke-opacity stroke-width systemLanguage tableValues
text-decoration textLength transform transform-origin u1 u2 unicode unicode-range values viewBox
width widths word-spacing x x1 x2 y y1 y2
accumulate additive alignment-baseline attributeType calcMode clipPathUnits color-interpolation
color-interpolation-filters color-rendering direction display dominant-baseline edgeMode
externalResourcesRequired filterPrimitiveUnits filterUnits font-stretch font-style font-variant
font-weight gradientUnits hidden id image-rendering lengthAdjust markerUnits mask-type
maskContentUnits maskUnits method mode operator overflow patternContentUnits patternUnits
pointer-events preserveAlpha primitiveUnits rendering-intent restart shape-rendering show side
space spacing spreadMethod stitchTiles stroke-linecap stroke-linejoin text-anchor text-rendering
type unicode-bidi vector-effect visibility writing-mode xChannelSelector yChannelSelector zoomAndPan
accent-height alphabetic amplitude ascent azimuth bias cap-height descent diffuseConstant divisor
elevation exponent hanging horiz-adv-x horiz-origin-x horiz-origin-y ideographic intercept k k1 k2
k3 k4 limitingConeAngle mathematical numOctaves overline-position overline-thickness pathLength
pointsAtX pointsAtY pointsAtZ scale seed slope specularConstant specularExponent stemh stemv
strikethrough-position strikethrough-thickness surfaceScale tabindex targetX targetY
underline-position underline-thickness units-per-em v-alphabetic v-hanging v-ideographic
v-mathematical version vert-adv-y vert-origin-x vert-origin-y x-height z
baseProfile description title
attributeName
arcrole base color-profile href role xmlns
clip clip-path cursor fill filter marker-end marker-mid marker-start mask stroke to
style
""".split())
assert len(TABLE_ATTRIBUTES) == 255

CSS_ATTRIBUTES = frozenset("clip clip-path cursor fill filter marker-end marker-mid marker-start "
                           "mask stroke to style".split())
URL_ATTRIBUTES = frozenset("arcrole base color-profile href role".split())
REFERENCE_ELEMENTS = frozenset("use image pattern feImage radialGradient linearGradient".split())
MESSAGES = ("XML parsing error", "XML encoding error")

SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.\-]*:")
CSS_TRIM = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008" \
           "\u2009\u200a\u2028\u2029\u202f\u205f\u3000"

EXAMPLES = int(os.environ.get("SVG_SIFT_INVARIANT_EXAMPLES", "500"))
# A shared machine can stall any single example; size, not time, is what the
# generators bound.
INVARIANT_SETTINGS = settings(
    max_examples=EXAMPLES,
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)

SHARED_CORPUS = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "corpus"


# --- checks ---------------------------------------------------------------------------------

# An HTTP token: what a MIME type's type and subtype must be made of.
HTTP_TOKEN = re.compile(r"[!#$%&'*+\-.^_`|~0-9A-Za-z]+")


def data_url_allowed(url, allowlist):
    """Whether a data: URL's MIME type is one the caller allowed, the way a
    browser would read the type: up to the first ';' or ',' after the colon,
    trimmed and lowercased; a type that is not two HTTP tokens around a '/'
    reads as text/plain."""
    header = url[5:].split(",", 1)[0]
    essence = header.split(";", 1)[0].strip(" \t\n\r\x0c").lower()
    kind, slash, subtype = essence.partition("/")
    subtype = subtype.rstrip(" \t\n\r\x0c")
    if not slash or not HTTP_TOKEN.fullmatch(kind) or not HTTP_TOKEN.fullmatch(subtype):
        kind, subtype = "text", "plain"
    return subtype in (allowlist or {}).get(kind, ())


def check_reference(reference, allowlist, where):
    # Browsers strip leading and trailing C0 controls and spaces and drop tabs
    # and newlines anywhere before they parse a URL.
    effective = reference.strip("".join(map(chr, range(0x21))))
    effective = re.sub(r"[\t\n\r]", "", effective)
    scheme = SCHEME.match(effective)
    if scheme:
        assert scheme.group(0).lower() == "data:", f"{where}: reference with a scheme: {reference!r}"
        assert data_url_allowed(effective, allowlist), f"{where}: data: URL not allowed: {reference!r}"
        return
    assert not effective.startswith(("//", "\\\\", "/\\", "\\/")), \
        f"{where}: network-path reference: {reference!r}"
    path = re.split(r"[?#]", effective, maxsplit=1)[0]
    assert "\\" not in path, f"{where}: backslash (a browser's slash) in the path: {reference!r}"


def css_references(css):
    """The references in CSS text the way the style filter finds them: after
    each url( (any case) up to the next ), trimmed and unquoted. Also answers
    the text outside the references."""
    lower = css.lower()
    references, outside, at = [], [], 0
    while True:
        start = lower.find("url(", at)
        if start < 0:
            outside.append(css[at:])
            break
        outside.append(css[at:start + 4])
        end = css.find(")", start + 4)
        assert end >= 0, f"unclosed url( in {css!r}"
        references.append(css[start + 4:end].strip(CSS_TRIM).strip("\"'").strip(CSS_TRIM))
        at = end
    return references, "".join(outside)


def check_css(css, allowlist, where):
    assert "\\" not in css, f"{where}: escape in CSS {css!r}"
    references, outside = css_references(css)
    assert "@import" not in outside.lower(), f"{where}: @import in CSS {css!r}"
    for reference in references:
        check_reference(reference, allowlist, where)


RESTRICTED_REFERENCE = re.compile(rb"&#x(0?[1-8BCEF]|1[0-9A-F]|7F|8[0-46-9A-F]|9[0-9A-F]);")


def ascii_names(output):
    """The output with every non-ASCII character in markup outside quoted
    values replaced by "x": expat still judges names by the older XML 1.0
    character tables, which refuse some characters (U+0362, say) that names
    may hold today. No name this filter keeps by its table is non-ASCII."""
    text = output.decode("utf-8")
    out, at, n = [], 0, len(text)
    while at < n:
        start = text.find("<", at)
        if start < 0 or start + 1 >= n or text[start + 1] in "!?":
            end = n if start < 0 else start + 1
            out.append(text[at:end])
            at = end
            continue
        out.append(text[at:start])
        quote, i = None, start
        while i < n:
            char = text[i]
            if quote:
                quote = None if char == quote else quote
            elif char in "\"'":
                quote = char
            elif char == ">":
                break
            elif char > "\x7f":
                char = "x"
            out.append(char)
            i += 1
        at = i
    return "".join(out).encode("utf-8")


def for_expat(output):
    """Expat reads XML 1.0 only, where the references that XML 1.1 requires
    for its restricted characters are errors; it is shown U+FFFD instead."""
    if output.startswith(b'<?xml version="1.1"'):
        output = RESTRICTED_REFERENCE.sub(b"&#xFFFD;", output)
    return ascii_names(output)


def parse_output(output):
    """Parses the output with expat (namespace-aware) and answers its elements
    as (namespace, local name, attributes) and its style sheet texts."""
    assert output.startswith(b'<?xml version="1.') and b'encoding="utf-8"?>' in output[:40]
    output.decode("utf-8")
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    parser.ordered_attributes = True
    elements, styles, texts, namespaces, forbidden = [], [], [], [], []

    def start(name, attributes):
        ns, _, local = name.rpartition(" ")
        elements.append((ns, local, list(zip(attributes[::2], attributes[1::2]))))
        texts.append([])

    def end(name):
        text = "".join(texts.pop())
        if name == f"{SVG_NS} style":
            styles.append(text)

    def characters(data):
        if texts:
            texts[-1].append(data)

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = characters
    parser.StartNamespaceDeclHandler = lambda prefix, uri: namespaces.append((prefix, uri))
    parser.ProcessingInstructionHandler = lambda *a: forbidden.append("processing instruction")
    parser.CommentHandler = lambda *a: forbidden.append("comment")
    parser.StartCdataSectionHandler = lambda: forbidden.append("CDATA section")
    parser.StartDoctypeDeclHandler = lambda *a: forbidden.append("document type declaration")
    parser.Parse(for_expat(output), True)
    assert not forbidden, forbidden
    assert all(prefix is None and uri == SVG_NS for prefix, uri in namespaces), namespaces
    return elements, styles


def structure(output, trim):
    """The output as a list of expat events, attribute values trimmed of
    white space when asked."""
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    parser.ordered_attributes = True
    events = []
    parser.StartElementHandler = lambda name, attributes: events.append(
        ("start", name, [value.strip(CSS_TRIM) if trim and i % 2 else value
                         for i, value in enumerate(attributes)]))
    parser.EndElementHandler = lambda name: events.append(("end", name))
    parser.CharacterDataHandler = lambda data: events.append(("text", data))
    parser.Parse(for_expat(output), True)
    return events


def check_output(output, allowlist):
    elements, styles = parse_output(output)
    assert elements
    for ns, local, attributes in elements:
        assert ns == SVG_NS, f"element {local!r} in namespace {ns!r}"
        assert local in ALLOWED_ELEMENTS or local == "style", f"element {local!r}"
        for name, value in attributes:
            assert " " not in name, f"namespaced attribute {name!r} on {local}"
            assert name in TABLE_ATTRIBUTES or (len(name) >= 5 and name.startswith(("aria-", "data-"))), \
                f"attribute {name!r} on {local}"
            if name == "href":
                assert local in REFERENCE_ELEMENTS, f"href on {local}"
            # any of these on font would end SVG content in an HTML page
            assert local != "font" or name not in ("color", "face", "size"), f"{name} on font"
            if name in URL_ATTRIBUTES:
                check_reference(value, allowlist, f"{name} on {local}")
            elif name in CSS_ATTRIBUTES:
                check_css(value, allowlist, f"{name} on {local}")
    for sheet in styles:
        check_css(sheet, allowlist, "style element")
    try:
        again = filter_svg(output, allowlist)
    except ValueError as error:
        raise AssertionError(f"the output does not filter again: {error}") from None
    if again != output:
        # Values rewritten from non-ASCII text keep their outer white space as
        # spaces, and the next pass trims them: that one step is allowed, and
        # nothing else may change; the second pass is then a fixed point.
        assert structure(again, trim=True) == structure(output, trim=True), \
            "the output is not a fixed point (beyond trimming of values)"
        assert filter_svg(again, allowlist) == again, "the second pass is not a fixed point"


def filter_and_check(document, allowlist):
    try:
        output = filter_svg(document, allowlist)
    except ValueError as error:
        assert error.args in ((MESSAGES[0],), (MESSAGES[1],)), error.args
        return None
    check_output(output, allowlist)
    return output


# --- generators -----------------------------------------------------------------------------

DISALLOWED_ELEMENTS = ["script", "foreignObject", "metadata", "cursor", "font-face", "missing-glyph",
                       "SVG", "Svg", "clippath", "lineargradient", "iframe", "handler", "listener"]
SAMPLE_ELEMENTS = (sorted(ALLOWED_ELEMENTS) + ["style"] * 6 + ["a", "g", "text"] * 3
                   + sorted(REFERENCE_ELEMENTS) * 8)
FOREIGN_ELEMENTS = ["h:div", "h:script", "h:a", "h:style", "x:href", "sodipodi:namedview"]

REFERENCE_ATTRIBUTES = ["href", "xlink:href", "href", "base", "role", "arcrole", "color-profile"]
OTHER_ATTRIBUTES = ["onload", "onclick", "onbegin", "Width", "HREF", "foo", "xml:space", "xml:lang",
                    "xml:base", "xlink:title", "xlink:show", "xlink:role", "h:fill", "h:href",
                    "aria", "aria-", "aria-label", "data-", "data-x", "data-url", "sodipodi:type"]
PLAIN_ATTRIBUTES = sorted(TABLE_ATTRIBUTES - CSS_ATTRIBUTES - {"href", "attributeName"})

SCHEMES = ["javascript:", "JaVaScRiPt:", " javascript:", "java\tscript:", "vbscript:", "data:",
           "DATA:", "http:", "https:", "ftp:", "file:", "blob:", "mailto:", "x-y+z.1:", "a:"]
NASTY_REFERENCES = [
    "", "#", "/", "//", "///x", "\\\\evil\\x", "/\\evil/x", "\\/evil", "//evil.example/x",
    "https://evil.example", "https://evil.example/x.png#a", "..", "../..//x", "/.//evil/x",
    "./a:b", "a/b:c?d:e#f:g", "x.png?a(b)#c(d)", "%2F%2Fevil/x", "/__relpath_prefix__//evil/x",
    "javascript:alert(1)", "data:image/png;base64,iVBORw0KGgo=", "DATA:Image/PNG;BASE64,AAAA",
    "data:image/svg+xml,<svg onload=alert(1)>", "data:text/html,<script>", "data:,hello",
    "data:image/png", " data:image/png,x", "data:image/png ;charset=x,y", "data:;base64,AAAA",
    "x:/\\evil.example/y", "foo:/.\\evil.example/y", "x:/a?'b", "x-y:/\\/evil/y",
    "http://[::1", "x y.png", "\u00fc.png", "#a'b", "a\u00a0", "\u00a0//evil/x", "\t//evil/x", " //evil/x",
]
REFERENCE_TEXT = st.text(alphabet="abc/\\:?#.%()'\" \t\n@;,xyz0\u00a0\u00e9", max_size=12)
REFERENCES = st.one_of(
    st.sampled_from(NASTY_REFERENCES),
    st.builds(lambda scheme, rest: scheme + rest, st.sampled_from(SCHEMES + ["", "", "/", "//"]),
              REFERENCE_TEXT),
    REFERENCE_TEXT,
)

CSS_PIECES = ["fill:red", ";", "{", "}", ",", "(", ")", "url(", "URL(", "uRl( '", "')", "\"", "'",
              "@import", "@IMPORT 'x';", "@media print", "\\", "\\72 ed", "image-set(", " ", "\u00a0",
              "rgb(1,2,3)", "a{b:c}", "/*", "*/", "url (x)", "myurl(", "@"]
CSS = st.one_of(
    st.lists(st.one_of(st.sampled_from(CSS_PIECES), REFERENCES), max_size=8).map("".join),
    st.builds(lambda r: f"fill:url({r})", REFERENCES),
)

# Characters XML 1.0 allows, with a bias towards the ones the filter treats
# specially: markup, whitespace of every kind, non-ASCII.
TEXT_CHARS = st.one_of(
    st.sampled_from(list("<>&\"' \t\n\r;:/()\\#@") + ["\u00a0", "\u0085", "\u2028", "\u3000", "\u00fc",
                                                      "\U0001f600", "\ufeff", "\u007f"]),
    st.characters(blacklist_categories=("Cs",), blacklist_characters="\ufffe\uffff",
                  min_codepoint=0x20),
)
TEXT = st.lists(TEXT_CHARS, max_size=10).map("".join)


def escape_text(text, draw):
    out = []
    for char in text:
        if char in "<&" or (char == ">" and draw(st.booleans())):
            out.append({"<": "&lt;", "&": "&amp;", ">": "&gt;"}[char])
        elif draw(st.integers(0, 9)) == 0:
            out.append(draw(st.sampled_from([f"&#{ord(char)};", f"&#x{ord(char):X};", f"&#x{ord(char):x};"])))
        else:
            out.append(char)
    return "".join(out)


def escape_attribute(value, quote, draw):
    value = escape_text(value, draw)
    return value.replace(quote, "&quot;" if quote == '"' else "&apos;")


@st.composite
def attribute_lists(draw, entities):
    # External entities are left out of values: their use there is an error.
    entities = [name for name in entities if name != "ext"]
    names = draw(st.lists(st.one_of(
        st.sampled_from(REFERENCE_ATTRIBUTES),
        st.sampled_from(sorted(CSS_ATTRIBUTES)),
        st.sampled_from(PLAIN_ATTRIBUTES),
        st.sampled_from(OTHER_ATTRIBUTES),
        st.just("attributeName"),
    ), max_size=6, unique=True))
    parts = []
    for name in names:
        local = name.rpartition(":")[2]
        if local in ("href", "base", "role", "arcrole", "color-profile") or local.startswith("data-"):
            value = draw(REFERENCES)
        elif local in CSS_ATTRIBUTES:
            value = draw(CSS)
        elif local == "attributeName":
            value = draw(st.sampled_from(["x", " width ", "href", "xlink:href", "fill", "style",
                                          "onclick", "data-x", "aria-label", "title", "to", "Width"]))
        else:
            value = draw(st.one_of(TEXT, REFERENCES))
        quote = draw(st.sampled_from(['"', "'"]))
        text = escape_attribute(value, quote, draw)
        if entities and draw(st.integers(0, 5)) == 0:
            text += "&" + draw(st.sampled_from(entities)) + ";"
        parts.append(f" {name}={quote}{text}{quote}")
    return "".join(parts)


@st.composite
def content(draw, depth, entities):
    pieces = []
    for _ in range(draw(st.integers(0, 4 if depth < 4 else 1))):
        kind = draw(st.integers(0, 9))
        if kind <= 3 and depth < 6:
            pieces.append(draw(element(depth + 1, entities)))
        elif kind == 4:
            pieces.append(escape_text(draw(TEXT), draw))
        elif kind == 5:
            pieces.append("<![CDATA[" + draw(TEXT).replace("]]>", "]]") + "]]>")
        elif kind == 6:
            body = draw(TEXT).replace("-", "")
            pieces.append(f"<!--{body}-->")
        elif kind == 7:
            pieces.append("<?pi " + draw(TEXT).replace("?>", "") + "?>")
        elif kind == 8 and entities:
            pieces.append("&" + draw(st.sampled_from(entities)) + ";")
        else:
            pieces.append(draw(st.sampled_from(["\n  ", " ", "\r\n\t", ""])))
    return "".join(pieces)


@st.composite
def element(draw, depth, entities):
    choice = draw(st.integers(0, 9))
    if choice <= 6:
        local = draw(st.sampled_from(SAMPLE_ELEMENTS))
    elif choice <= 8:
        local = draw(st.sampled_from(DISALLOWED_ELEMENTS))
    else:
        name = draw(st.sampled_from(FOREIGN_ELEMENTS))
        return f"<{name}{draw(attribute_lists(entities))}>{draw(content(depth, entities))}</{name}>"
    prefix = draw(st.sampled_from(["", "", "", "s:"]))
    name = prefix + local
    declarations = draw(st.sampled_from(["", "", "", "", f' xmlns="{SVG_NS}"', ' xmlns=""',
                                         f' xmlns="{XHTML_NS}"', f' xmlns:s="{SVG_NS}"']))
    attributes = draw(attribute_lists(entities))
    inner = draw(content(depth, entities))
    if not inner and draw(st.booleans()):
        return f"<{name}{declarations}{attributes}/>"
    return f"<{name}{declarations}{attributes}>{inner}</{name}>"


ENTITY_VALUES = ["x", "<g/>", "<rect width='1'/>", "&#x41;", "&lt;", "<script>alert(1)</script>",
                 "\u00e9", "url(javascript:alert(1))", ""]


@st.composite
def documents(draw, damage=True):
    """One SVG-like document as bytes; with `damage`, some are cut short or
    have one byte replaced."""
    entities, doctype = [], ""
    if draw(st.integers(0, 3)) == 0:
        names = draw(st.lists(st.sampled_from(["e", "f", "g1", "big"]), min_size=1, max_size=3, unique=True))
        declarations = []
        for name in names:
            value = draw(st.sampled_from(ENTITY_VALUES))
            declarations.append(f'<!ENTITY {name} "{value}">')
            entities.append(name)
        if draw(st.booleans()):
            declarations.append('<!ENTITY ext SYSTEM "http://evil.example/x.dtd">')
            entities.append("ext")
        doctype = "<!DOCTYPE svg [" + "".join(declarations) + "]>\n"
    root_local = draw(st.sampled_from(["svg"] * 30 + ["g", "use", "style"] * 2 + ["script", "html"]))
    root_form = draw(st.sampled_from(["default"] * 24 + ["prefixed"] * 6 + ["none", "foreign"]))
    xmlns = {"default": f' xmlns="{SVG_NS}"', "prefixed": f' xmlns:s="{SVG_NS}"',
             "none": "", "foreign": f' xmlns="{XHTML_NS}" xmlns:s="{SVG_NS}"'}[root_form]
    if root_form != "foreign" and root_form != "prefixed":
        xmlns += f' xmlns:s="{SVG_NS}"'
    xmlns += f' xmlns:xlink="{XLINK_NS}" xmlns:h="{XHTML_NS}" xmlns:x="{XLINK_NS}"' \
             ' xmlns:sodipodi="urn:sodipodi"'
    root = ("s:" if root_form == "prefixed" else "") + root_local
    body = draw(content(0, entities))
    document = f"<{root}{xmlns}{draw(attribute_lists(entities))}>{body}</{root}>"

    version = draw(st.sampled_from(["1.0", "1.0", "1.1", None]))
    encoding = draw(st.sampled_from(["utf-8", "utf-8", "UTF-8", "utf-8-bom", "utf-16-le", "utf-16-be",
                                     "iso-8859-1", "us-ascii"]))
    declared = {"utf-8-bom": "UTF-8", "utf-16-le": "UTF-16", "utf-16-be": "UTF-16"}.get(encoding, encoding)
    if version is None and encoding in ("iso-8859-1", "us-ascii"):
        version = "1.0"
    prolog = ""
    if version is not None:
        prolog = f'<?xml version="{version}" encoding="{declared}"?>'
    misc = draw(st.sampled_from(["", "\n", "<!-- c -->\n", "<?pi x?>"]))
    text = prolog + misc + doctype + document + draw(st.sampled_from(["", "\n", "<!--e-->"]))

    if encoding in ("utf-8", "UTF-8"):
        data = text.encode("utf-8")
    elif encoding == "utf-8-bom":
        data = b"\xef\xbb\xbf" + text.encode("utf-8")
    elif encoding == "utf-16-le":
        data = b"\xff\xfe" + text.encode("utf-16-le")
    elif encoding == "utf-16-be":
        data = b"\xfe\xff" + text.encode("utf-16-be")
    else:
        data = text.encode(encoding, "xmlcharrefreplace")

    kind = draw(st.sampled_from(["none"] * 8 + ["cut", "byte"])) if damage else "none"
    if kind == "cut" and data:
        data = data[:draw(st.integers(0, len(data) - 1))]
    elif kind == "byte" and data:
        at = draw(st.integers(0, len(data) - 1))
        data = data[:at] + bytes([draw(st.integers(0, 255))]) + data[at + 1:]
    return data


ALLOWLISTS = st.sampled_from([None, {}, {"image": ["png"]},
                              {"image": ["png", "svg+xml", "jpeg"], "text": ["plain", "html"]}])


# --- properties -----------------------------------------------------------------------------

@INVARIANT_SETTINGS
@given(documents(), ALLOWLISTS)
def test_generated_documents_keep_the_invariants(document, allowlist):
    filter_and_check(document, allowlist)


@INVARIANT_SETTINGS
@given(st.lists(st.sampled_from(sorted(ALLOWED_ELEMENTS) + ["style"]), min_size=1, max_size=6),
       st.lists(st.tuples(st.sampled_from(REFERENCE_ATTRIBUTES + sorted(CSS_ATTRIBUTES)),
                          st.one_of(REFERENCES, CSS)), max_size=4),
       ALLOWLISTS)
def test_references_and_css_on_every_element(chain, attributes, allowlist):
    # A nesting of allowed elements that all carry the same references and CSS,
    # so every reference-bearing element and every CSS-valued attribute meets
    # the generated values; most of these documents produce output.
    seen, parts = set(), []
    for name, value in attributes:
        if name in seen:
            continue
        seen.add(name)
        value = value.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
        parts.append(f' {name}="{value}"')
    attrs = "".join(parts)
    opening = "".join(f"<{local}{attrs}>" for local in chain)
    closing = "".join(f"</{local}>" for local in reversed(chain))
    css = "".join(value for name, value in attributes if name in CSS_ATTRIBUTES)
    css = css.replace("&", "&amp;").replace("<", "&lt;")
    document = f'<svg xmlns="{SVG_NS}" xmlns:xlink="{XLINK_NS}">{opening}<style>{css}</style>{closing}</svg>'
    assert filter_and_check(document.encode(), allowlist) is not None


# --- the shared corpus ----------------------------------------------------------------------

def corpus_files():
    manifest = SHARED_CORPUS / "MANIFEST.tsv"
    if not manifest.is_file():
        return {}
    rows = manifest.read_text(encoding="utf-8").splitlines()[1:]
    return {row.split("\t")[0]: row.split("\t")[-1] for row in rows if row}


@pytest.mark.skipif(not SHARED_CORPUS.is_dir(), reason="shared corpus not beside the clone")
def test_shared_corpus_keeps_the_invariants():
    files = corpus_files()
    assert len(files) > 1000
    failures = []
    for path, notes in sorted(files.items()):
        document = (SHARED_CORPUS / path).read_bytes()
        for allowlist in (None, {"image": ["png"]}):
            try:
                output = filter_svg(document, allowlist)
            except ValueError as error:
                expected = "XML encoding error" if "root-not-in-svg-namespace" in notes else None
                if error.args != (expected,):
                    failures.append(f"{path}: ValueError{error.args}")
                continue
            try:
                check_output(output, allowlist)
            except (AssertionError, xml.parsers.expat.ExpatError) as error:
                failures.append(f"{path} with {allowlist}: {error}")
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:30])
