# Type information for the py_svg_sift extension module, shipped as the
# stub-only package that type checkers find beside it in site-packages.
from collections.abc import Iterator
from typing import Protocol, TypeVar

__all__ = ["filter_svg"]

# A sequence of subtype names that is not a str: str.__contains__ takes only a
# str, so a str value does not satisfy __contains__(object) and is refused, as
# the function refuses it at run time. list, tuple and Sequence[str] satisfy it.
class _SubtypeNames(Protocol):
    def __getitem__(self, index: int, /) -> str: ...
    def __iter__(self) -> Iterator[str]: ...
    def __contains__(self, value: object, /) -> bool: ...

# dict is invariant in its value type; a type variable lets dict[str, list[str]]
# and dict[str, tuple[str, ...]] through where dict[str, _SubtypeNames] would not.
_Subtypes = TypeVar("_Subtypes", bound=_SubtypeNames)

def filter_svg(
    svg: bytes,
    /,
    keep_data_url_mime_types: dict[str, _Subtypes] | None = None,
) -> bytes:
    """Return a copy of the SVG document ``svg`` that is safe to serve.

    The document is read once and written again as UTF-8 with an XML
    declaration, sorted attributes and two-space indentation where the input
    had no text between elements.

    Kept: elements of the SVG namespace whose names stand in a fixed allowlist
    (``svg``, ``g``, ``path``, ``use``, ``image``, gradients, filters, text and
    the like), attributes from a fixed table, and text. Every reference
    (``href``, CSS ``url(...)``) is reduced to a relative one: path, query and
    fragment are kept, scheme and host are not.

    Removed: every other element with its whole subtree (``script``,
    ``foreignObject``, HTML, other namespaces), event handlers and other
    attributes outside the table, comments, processing instructions, the
    ``@import`` keyword, ``image-set(`` and backslash escapes in CSS, and every
    ``data:`` URL whose MIME type is not allowed by ``keep_data_url_mime_types``.

    ``keep_data_url_mime_types`` maps a MIME type to the subtypes to keep, for
    example ``{"image": ["png", "jpeg"]}`` keeps ``data:image/png`` and
    ``data:image/jpeg`` URLs. Each ``data:`` URL's MIME type is parsed and its
    type and subtype lowercased; they are then compared byte for byte with the
    keys and the subtype names as given, which are not lowercased or trimmed,
    so write them in lower case. Parameters such as ``charset`` play no part,
    and a ``data:`` URL without a valid MIME type counts as ``text/plain``.
    ``None``, an omitted argument and ``{}`` all drop every ``data:`` URL. The
    argument must be a ``dict`` (or subclass) whose values are sequences of str
    such as lists or tuples; a str value is refused with ``TypeError``.

    Raises ``ValueError("XML parsing error")`` when the document cannot be
    read as XML, and ``ValueError("XML encoding error")`` when no element
    survives (for example a root outside the SVG namespace) or when the
    output's references (use, markers, masks, clip paths, filters, pattern
    fills) would make a renderer create more than 100,000 element instances
    and more than 100 times its own elements. Partial output is never returned.
    """
