"""What a Python caller sees at the boundary: the module, argument binding and
conversion, exceptions, and memory over many calls."""

import collections
import gc
import sys
import tracemalloc

import pytest

import py_svg_sift
from py_svg_sift import filter_svg
from sequences import Exploding, Subtypes, mutating_allowlist

SVG = b'<svg xmlns="http://www.w3.org/2000/svg"><rect width="1"/></svg>'
PNG = b'<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/png;base64,AAAA"/></svg>'
OUT_NO_DATA = b'<?xml version="1.0" encoding="utf-8"?>\n<svg xmlns="http://www.w3.org/2000/svg">\n  <image/>\n</svg>'
OUT_WITH_DATA = (
    b'<?xml version="1.0" encoding="utf-8"?>\n<svg xmlns="http://www.w3.org/2000/svg">\n'
    b'  <image href="data:image/png;base64,AAAA"/>\n</svg>'
)


def test_module_namespace():
    public = {name for name in vars(py_svg_sift) if not name.startswith("__")}
    assert public == {"filter_svg"}
    assert py_svg_sift.__all__ == ["filter_svg"]
    assert py_svg_sift.__doc__ == ""
    assert filter_svg.__text_signature__ == "(svg, /, keep_data_url_mime_types=None)"
    assert filter_svg.__name__ == "filter_svg"


TYPE_ERRORS = [
    ((SVG, {}, {}), {}, "filter_svg() takes from 1 to 2 positional arguments but 3 were given"),
    ((SVG,), {"foo": 1}, "filter_svg() got an unexpected keyword argument 'foo'"),
    ((SVG, {}), {"keep_data_url_mime_types": {}},
     "filter_svg() got multiple values for argument 'keep_data_url_mime_types'"),
    ((), {"svg": SVG},
     "filter_svg() got some positional-only arguments passed as keyword arguments: 'svg'"),
    ((SVG,), {"svg": SVG},
     "filter_svg() got some positional-only arguments passed as keyword arguments: 'svg'"),
    ((), {}, "filter_svg() missing 1 required positional argument: 'svg'"),
    ((), {"keep_data_url_mime_types": None},
     "filter_svg() missing 1 required positional argument: 'svg'"),
    (("<svg/>",), {}, "argument 'svg': 'str' object is not an instance of 'bytes'"),
    ((None,), {}, "argument 'svg': 'None' is not an instance of 'bytes'"),
    ((bytearray(SVG),), {}, "argument 'svg': 'bytearray' object is not an instance of 'bytes'"),
    ((memoryview(SVG),), {}, "argument 'svg': 'memoryview' object is not an instance of 'bytes'"),
    # svg is converted first, so its error wins over a bad allowlist
    (("x", [1]), {}, "argument 'svg': 'str' object is not an instance of 'bytes'"),
    ((SVG, [("image", ["png"])]), {},
     "argument 'keep_data_url_mime_types': 'list' object is not an instance of 'dict'"),
    ((SVG, {1: ["png"]}), {},
     "argument 'keep_data_url_mime_types': 'int' object is not an instance of 'str'"),
    ((SVG, {"image": ["png", 2]}), {},
     "argument 'keep_data_url_mime_types': 'int' object is not an instance of 'str'"),
    ((SVG, {"image": b"png"}), {},
     "argument 'keep_data_url_mime_types': 'int' object is not an instance of 'str'"),
    ((SVG, {"image": {"png"}}), {},
     "argument 'keep_data_url_mime_types': 'set' object is not an instance of 'Sequence'"),
    ((SVG, {"image": {"png": 1}}), {},
     "argument 'keep_data_url_mime_types': 'dict' object is not an instance of 'Sequence'"),
    ((SVG, {"image": None}), {},
     "argument 'keep_data_url_mime_types': 'None' is not an instance of 'Sequence'"),
]


@pytest.mark.parametrize("args,kwargs,message", TYPE_ERRORS)
def test_type_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        filter_svg(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == message
    assert info.value.__cause__ is None


def test_str_value_is_refused_with_a_prefixed_message():
    with pytest.raises(TypeError) as info:
        filter_svg(SVG, {"image": "png"})
    assert str(info.value).startswith("argument 'keep_data_url_mime_types': ")
    assert "str" in str(info.value)


def test_qualname_of_nested_type_is_used():
    class Outer:
        class Inner(str):
            pass

    with pytest.raises(TypeError, match=r"^argument 'svg': 'test_qualname_of_nested_type_is_used"
                                        r"\.<locals>\.Outer\.Inner' object is not"):
        filter_svg(Outer.Inner("x"))


def test_exceptions_from_conversion_pass_through_unchanged():
    with pytest.raises(UnicodeEncodeError):
        filter_svg(SVG, {"\udc80": ["png"]})
    with pytest.raises(UnicodeEncodeError):
        filter_svg(SVG, {"image": ["\udc80"]})
    with pytest.raises(KeyError, match="boom"):
        filter_svg(SVG, {"image": Exploding(KeyError, "boom")})
    # even a TypeError raised by the caller's own sequence is not rewritten
    with pytest.raises(TypeError) as info:
        filter_svg(SVG, {"image": Exploding(TypeError, "mine")})
    assert str(info.value) == "mine"


def test_dict_mutated_during_conversion_is_an_internal_fault():
    allowlist = mutating_allowlist()
    with pytest.raises(BaseException) as info:
        filter_svg(SVG, allowlist)
    fault = type(info.value)
    assert not issubclass(fault, Exception)
    assert fault.__bases__ == (BaseException,)
    assert str(info.value)
    assert fault.__name__ not in vars(py_svg_sift)


def test_bytes_subclass_is_accepted():
    class Blob(bytes):
        pass

    assert filter_svg(Blob(SVG)) == filter_svg(SVG)


@pytest.mark.parametrize("allowlist", [
    {"image": ["png"]},
    {"image": ("jpeg", "png")},
    {"image": Subtypes("png")},
    {"image": ["gif"], "text": []},
    {"image": ["png", "png"]},
    collections.OrderedDict(image=["png"]),
])
def test_allowlist_accepted_shapes(allowlist):
    expected = OUT_WITH_DATA if "png" in list(allowlist.get("image", ())) else OUT_NO_DATA
    assert filter_svg(PNG, allowlist) == expected


@pytest.mark.parametrize("call", [
    lambda: filter_svg(PNG),
    lambda: filter_svg(PNG, None),
    lambda: filter_svg(PNG, keep_data_url_mime_types=None),
    lambda: filter_svg(PNG, {}),
    lambda: filter_svg(PNG, {"image": []}),
    lambda: filter_svg(PNG, {"Image": ["png"]}),
    lambda: filter_svg(PNG, {"image": ["PNG"]}),
    lambda: filter_svg(PNG, {"image": [" png"]}),
])
def test_data_urls_dropped_without_a_matching_entry(call):
    assert call() == OUT_NO_DATA


def test_later_equal_key_replaces_earlier():
    class Keys(dict):
        pass

    class Twin(str):
        # a distinct dictionary key that converts to the same text
        def __hash__(self):
            return 12345

    allowlist = Keys()
    allowlist["image"] = ["png"]
    allowlist[Twin("image")] = ["jpeg"]  # a distinct key with the same text
    assert len(allowlist) == 2
    assert filter_svg(PNG, allowlist) == OUT_NO_DATA


@pytest.mark.parametrize("document,message", [
    (b"", "XML parsing error"),
    (b"<svg", "XML parsing error"),
    (b"<svg xmlns='http://www.w3.org/2000/svg'></g>", "XML parsing error"),
    (b"<svg/>", "XML encoding error"),
    (b"<html xmlns='http://www.w3.org/1999/xhtml'/>", "XML encoding error"),
])
def test_value_errors(document, message):
    with pytest.raises(ValueError) as info:
        filter_svg(document)
    assert type(info.value) is ValueError
    assert info.value.args == (message,)
    assert info.value.__cause__ is None
    assert info.value.__context__ is None


def test_value_error_has_no_context_even_inside_a_handler():
    try:
        raise KeyError("earlier")
    except KeyError:
        with pytest.raises(ValueError) as info:
            filter_svg(b"<nope")
    assert info.value.__context__ is None
    assert info.value.__suppress_context__ is False


def test_input_is_not_modified_and_result_is_new():
    source = bytes(SVG)
    result = filter_svg(source)
    assert source == SVG
    assert type(result) is bytes and result is not source


def _mixed_calls():
    filter_svg(SVG)
    filter_svg(PNG, {"image": ["png"]})
    for bad in (lambda: filter_svg("x"), lambda: filter_svg(SVG, {1: []}),
                lambda: filter_svg(SVG, {"image": {"png"}}), lambda: filter_svg(SVG, x=1)):
        try:
            bad()
        except TypeError:
            pass
    for document in (b"<svg", b"<svg/>"):
        try:
            filter_svg(document)
        except ValueError:
            pass


def test_memory_stays_flat_over_many_calls():
    for _ in range(2000):
        _mixed_calls()
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    for _ in range(20000):
        _mixed_calls()
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    grown = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, grown


def test_reference_counts_stay_flat():
    if not hasattr(sys, "getrefcount"):
        pytest.skip("no reference counts on this interpreter")
    document = bytes(SVG)
    allowlist = {"image": ["png"]}
    subtypes = allowlist["image"]
    counts = (sys.getrefcount(document), sys.getrefcount(allowlist), sys.getrefcount(subtypes))
    for _ in range(1000):
        filter_svg(document, allowlist)
        try:
            filter_svg(document, {"image": subtypes, 1: []})
        except TypeError:
            pass
    assert (sys.getrefcount(document), sys.getrefcount(allowlist), sys.getrefcount(subtypes)) == counts


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="caps the address space through /proc and RLIMIT_AS")
def test_exhausted_memory_raises_memory_error():
    """Inside a capped address space a document whose output does not fit
    raises MemoryError instead of taking the process down."""
    import subprocess
    import textwrap

    script = textwrap.dedent("""
        import resource
        from py_svg_sift import filter_svg
        ns = b"http://www.w3.org/2000/svg"
        # 7 MB of input, about 130 MB of indented output
        deep = b'<svg xmlns="' + ns + b'">' + b"<g>" * 1_000_000 + b"</g>" * 1_000_000 + b"</svg>"
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 2**20, resource.RLIM_INFINITY))
        try:
            filter_svg(deep)
        except MemoryError:
            print("MemoryError")
        print(filter_svg(b'<svg xmlns="' + ns + b'"/>')[-6:].decode())
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", 'svg"/>']
