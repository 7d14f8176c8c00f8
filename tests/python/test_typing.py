"""The type information the wheel ships, read the way a user's type checker
reads it: mypy --strict on user code against the installed package, stubtest
against the installed module, and every call of the table also run for real,
so that the stub accepts exactly what the function accepts."""

import os
import re
import subprocess
import sys

import pytest

pytest.importorskip("mypy")

PRELUDE = """\
from collections import OrderedDict
from collections.abc import Mapping, Sequence
from types import MappingProxyType

from py_svg_sift import filter_svg

DOC = b"<svg xmlns='http://www.w3.org/2000/svg'/>"
lists: dict[str, list[str]] = {"image": ["png"]}
tuples: dict[str, tuple[str, ...]] = {"image": ("png",)}
sequences: dict[str, Sequence[str]] = {"image": ["png"]}
ordered: OrderedDict[str, list[str]] = OrderedDict(image=["png"])
inferred = {"image": ("png", "jpeg")}
strs: dict[str, str] = {"image": "png"}
mapping: Mapping[str, list[str]] = MappingProxyType({"image": ["png"]})
"""

# (call, accepted): accepted calls return bytes and pass mypy; refused ones
# raise TypeError and are mypy errors.
CALLS = [
    ("filter_svg(DOC)", True),
    ("filter_svg(DOC, None)", True),
    ("filter_svg(DOC, {})", True),
    ('filter_svg(DOC, {"image": ["png", "jpeg"]})', True),
    ("filter_svg(DOC, lists)", True),
    ("filter_svg(DOC, tuples)", True),
    ("filter_svg(DOC, sequences)", True),
    ("filter_svg(DOC, ordered)", True),
    ("filter_svg(DOC, inferred)", True),
    ("filter_svg(DOC, keep_data_url_mime_types=lists)", True),
    ("filter_svg(DOC, strs)", False),
    ('filter_svg(DOC, {"image": "png"})', False),
    ("filter_svg(DOC, mapping)", False),
    ('filter_svg(DOC, {"image": {"png"}})', False),
    ('filter_svg(DOC, {"image": b"png"})', False),
    ('filter_svg(DOC, {"image": [1]})', False),
    ('filter_svg(DOC, [("image", ["png"])])', False),
    ('filter_svg("<svg/>")', False),
    ("filter_svg(bytearray(DOC))", False),
    ("filter_svg(svg=DOC)", False),
]


def run_mypy_tool(args, cwd):
    # The user's view: the installed package only, nothing from this checkout.
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=300)


def test_calls_run_as_the_table_says():
    namespace = {}
    exec(PRELUDE, namespace)
    for call, accepted in CALLS:
        if accepted:
            assert isinstance(eval(call, namespace), bytes), call
        else:
            with pytest.raises(TypeError):
                eval(call, namespace)


def test_mypy_strict_accepts_and_refuses_as_the_function_does(tmp_path):
    first = PRELUDE.count("\n") + 1
    user = tmp_path / "user_code.py"
    user.write_text(PRELUDE + "".join(f"{call}\n" for call, _ in CALLS))
    result = run_mypy_tool(["mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), user.name], tmp_path)
    assert "Cannot find implementation or library stub" not in result.stdout, result.stdout
    flagged = {int(n) for n in re.findall(r"^user_code\.py:(\d+): error:", result.stdout, re.M)}
    refused = {first + i for i, (_, accepted) in enumerate(CALLS) if not accepted}
    assert flagged == refused, result.stdout


def test_stubtest_finds_the_stub_true_to_the_module(tmp_path):
    result = run_mypy_tool(["mypy.stubtest", "--mypy-config-file", os.devnull, "py_svg_sift"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
