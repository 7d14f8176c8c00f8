"""Every document in tests/regressions (each named after the fault it once
exposed) goes through filter_svg and must keep the invariants of
test_invariants, with and without an allowlist."""

import pathlib

import pytest

from py_svg_sift import filter_svg
from test_invariants import check_output

REGRESSIONS = pathlib.Path(__file__).resolve().parents[1] / "regressions"
ALLOWLISTS = (None, {"image": ["png", "svg+xml"], "text": ["plain"]})


@pytest.mark.parametrize("path", sorted(REGRESSIONS.glob("*.svg")), ids=lambda p: p.name)
def test_regression_document(path):
    document = path.read_bytes()
    for allowlist in ALLOWLISTS:
        check_output(filter_svg(document, allowlist), allowlist)
