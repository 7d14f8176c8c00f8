"""End to end through filter_svg: a document whose references would make a
renderer instantiate too much fails as the writer's failures do; real shapes
that reuse content pass unchanged."""

import pytest

from py_svg_sift import filter_svg

NS = "http://www.w3.org/2000/svg"


def svg(body):
    return f'<svg xmlns="{NS}">{body}</svg>'.encode()


def use_levels(levels):
    defs = '<rect id="a0" width="1" height="1"/>'
    for k in range(1, levels + 1):
        defs += f'<g id="a{k}">' + f'<use href="#a{k - 1}"/>' * 10 + "</g>"
    return svg(f'<defs>{defs}</defs><use href="#a{levels}"/>')


def pattern_levels(levels):
    defs = '<pattern id="p0" width="1" height="1"><rect width="1" height="1"/></pattern>'
    for k in range(1, levels + 1):
        defs += (f'<pattern id="p{k}" width="1" height="1">'
                 + f'<rect width="1" height="1" fill="url(#p{k - 1})"/>' * 10 + "</pattern>")
    return svg(f'<defs>{defs}</defs><rect width="9" height="9" fill="url(#p{levels})"/>')


def mask_levels_in_style(levels):
    defs = '<mask id="k0"><rect width="1" height="1"/></mask>'
    for k in range(1, levels + 1):
        defs += f'<mask id="k{k}">' + f'<rect width="1" height="1" style="mask:url(#k{k - 1})"/>' * 10 + "</mask>"
    return svg(f'<defs>{defs}</defs><rect width="9" height="9" style="mask:url(#k{levels})"/>')


@pytest.mark.parametrize("document", [use_levels(10), pattern_levels(10), mask_levels_in_style(5)],
                         ids=["use", "patterns", "masks in style attributes"])
def test_amplifying_references_are_refused(document):
    assert len(document) < 10_000
    with pytest.raises(ValueError, match="^XML encoding error$"):
        filter_svg(document)


def test_reuse_below_the_budget_passes():
    # 40,000 uses of a four-element symbol: five times the written elements
    sprite = svg('<defs><symbol id="s"><rect/><circle/><path d="M0 0h1"/></symbol></defs>'
                 + '<use href="#s"/>' * 40_000)
    assert filter_svg(sprite).count(b'<use href="#s"/>') == 40_000
    # the same levels of use as above, two fewer, stay within the budget
    assert filter_svg(use_levels(4)).count(b"<use ") == 41
