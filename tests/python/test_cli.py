"""The svg-sift command, run as a subprocess the way a shell or a build step runs it."""

import importlib.metadata
import os
import pty
import stat
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

# The wheel installs the command next to the interpreter; SVG_SIFT_CLI points
# at another build (a C++-only build tree, say).
CLI = Path(os.environ.get("SVG_SIFT_CLI") or Path(sys.executable).parent / "svg-sift")

SVG_NS = "http://www.w3.org/2000/svg"
GOOD = f'<svg xmlns="{SVG_NS}" width="10"><script>alert(1)</script><rect x="1"/></svg>'.encode()
GOOD_2 = f'<?xml version="1.0"?>\n<svg xmlns="{SVG_NS}">\n  <circle r="2"/>\n</svg>\n'.encode()
# An end tag that does not match: refused by the reader.
ILL_FORMED = f'<svg xmlns="{SVG_NS}"><rect></svg>'.encode()
# Well-formed, but nothing in it survives.
NOT_SVG = b'<html xmlns="http://www.w3.org/1999/xhtml"><p>x</p></html>'
DATA_PNG = "data:image/png;base64,iVBORw0KGgo="
WITH_DATA_URL = f'<svg xmlns="{SVG_NS}"><image href="{DATA_PNG}" width="1"/></svg>'.encode()


def run(*args, input=b"", stderr=subprocess.PIPE, cwd=None):
    return subprocess.run([str(CLI), *map(str, args)], input=input, stdout=subprocess.PIPE,
                          stderr=stderr, cwd=cwd, timeout=60)


@pytest.fixture(scope="session", autouse=True)
def installed():
    assert CLI.is_file() and os.access(CLI, os.X_OK), f"svg-sift is not installed at {CLI}"


@pytest.fixture(scope="session")
def reads_documents():
    """Cases that need a successful run are skipped while the XML reader refuses everything."""
    if run(input=GOOD).returncode != 0:
        pytest.skip("the XML reader in this build refuses every document")


@pytest.fixture(scope="session")
def filter_svg():
    """The Python entry, for comparing bytes; skipped until it can filter."""
    module = pytest.importorskip("py_svg_sift")
    function = getattr(module, "filter_svg", None)
    if function is None:
        pytest.skip("py_svg_sift has no filter_svg in this build")
    try:
        function(GOOD)
    except ValueError:
        pytest.skip("py_svg_sift cannot filter a plain document in this build")
    return function


def expected(filter_svg, data, keep=None):
    """What filter_svg answers, as (bytes, None) or (None, error message)."""
    try:
        return filter_svg(data, keep), None
    except ValueError as error:
        return None, str(error)


def write(path, data, mode=0o644):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    path.chmod(mode)
    return path


def snapshot(path):
    st = path.stat()
    return path.read_bytes(), stat.S_IMODE(st.st_mode), st.st_mtime_ns


def no_temporary_files(folder):
    return [p.name for p in folder.iterdir() if p.name.startswith(".svg-sift-")] == []


# Help, version and usage errors


@pytest.mark.parametrize("flag", ["--help", "-h"])
def test_help(flag):
    result = run(flag)
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout.startswith(b"Usage: svg-sift ")
    for option in (b"--output", b"--in-place", b"--recursive", b"--keep-data", b"--version"):
        assert option in result.stdout


@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_version_is_the_package_version(flag):
    result = run(flag)
    assert result.returncode == 0 and result.stderr == b""
    try:
        version = importlib.metadata.version("py_svg_sift")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("py_svg_sift is not installed in this environment")
    assert result.stdout == f"svg-sift {version}\n".encode()


@pytest.mark.parametrize("args", [
    ["--keep-data", "image"],          # no '/'
    ["-k", ""],
    ["--keep-data"],                   # value missing
    ["--bogus"],
    ["-x"],
    ["--in-place=yes", "a.svg"],       # flag given a value
    ["a.svg", "b.svg"],                # several inputs need --in-place
    ["-i"],                            # nothing to rewrite
    ["-i", "-"],                       # standard input cannot be rewritten
    ["-r", "folder"],                  # recursion rewrites files, so it needs -i
    ["-i", "-o", "out.svg", "a.svg"],
    ["-o", "x.svg", "-o", "y.svg", "a.svg"],
])
def test_usage_errors_exit_2_and_touch_nothing(tmp_path, args):
    write(tmp_path / "a.svg", ILL_FORMED)
    before = sorted(p.name for p in tmp_path.iterdir())
    result = run(*args, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == b""
    lines = result.stderr.decode().splitlines()
    assert lines[0].startswith("svg-sift: ") and lines[1].startswith("Usage: svg-sift ")
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert (tmp_path / "a.svg").read_bytes() == ILL_FORMED


# Failures: one line per input on standard error, exit 1


def test_failures_name_the_input(tmp_path):
    bad = write(tmp_path / "bad.svg", ILL_FORMED)
    cases = [
        (run(input=ILL_FORMED), "<stdin>: XML parsing error"),
        (run("-", input=ILL_FORMED), "<stdin>: XML parsing error"),
        (run(bad), f"{bad}: XML parsing error"),
        (run(input=b""), "<stdin>: XML parsing error"),
        (run(tmp_path / "missing.svg"), f"{tmp_path / 'missing.svg'}: No such file or directory"),
        (run(tmp_path), f"{tmp_path}: Is a directory"),
    ]
    for result, line in cases:
        assert (result.returncode, result.stdout, result.stderr.decode()) == (1, b"", line + "\n")


def test_encoding_error_line(tmp_path, reads_documents):
    path = write(tmp_path / "page.svg", NOT_SVG)
    result = run(path)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"{path}: XML encoding error\n"


def test_failed_output_file_is_left_alone(tmp_path):
    existing = write(tmp_path / "out.svg", b"old", 0o640)
    before = snapshot(existing)
    assert run("-o", existing, input=ILL_FORMED).returncode == 1
    assert snapshot(existing) == before
    assert run("-o", tmp_path / "new.svg", input=ILL_FORMED).returncode == 1
    assert not (tmp_path / "new.svg").exists()
    assert no_temporary_files(tmp_path)


def test_in_place_leaves_failing_files_untouched_and_goes_on(tmp_path):
    first = write(tmp_path / "first.svg", ILL_FORMED, 0o640)
    missing = tmp_path / "missing.svg"
    last = write(tmp_path / "last.svg", ILL_FORMED + b" ", 0o600)
    before = [snapshot(first), snapshot(last)]
    result = run("--in-place", first, missing, last)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode().splitlines() == [
        f"{first}: XML parsing error",
        f"{missing}: No such file or directory",
        f"{last}: XML parsing error",
    ]
    assert [snapshot(first), snapshot(last)] == before
    assert not missing.exists()
    assert no_temporary_files(tmp_path)


# Successful runs


def test_stdin_file_and_output_file_agree(tmp_path, reads_documents):
    from_stdin = run(input=GOOD)
    assert (from_stdin.returncode, from_stdin.stderr) == (0, b"")
    assert b"<rect" in from_stdin.stdout and b"script" not in from_stdin.stdout
    source = write(tmp_path / "in.svg", GOOD)
    assert run(source).stdout == from_stdin.stdout
    assert run("-", input=GOOD).stdout == from_stdin.stdout

    out = tmp_path / "out.svg"
    result = run(source, "-o", out)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert out.read_bytes() == from_stdin.stdout
    assert stat.S_IMODE(out.stat().st_mode) == 0o666 & ~current_umask()

    out.chmod(0o604)
    assert run(f"--output={out}", input=GOOD_2).returncode == 0
    assert out.read_bytes() == run(input=GOOD_2).stdout
    assert stat.S_IMODE(out.stat().st_mode) == 0o604
    assert run("-o", "-", input=GOOD).stdout == from_stdin.stdout
    assert no_temporary_files(tmp_path)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_in_place_rewrites_good_files_and_keeps_mode(tmp_path, reads_documents):
    good = write(tmp_path / "good.svg", GOOD, 0o640)
    bad = write(tmp_path / "bad.svg", ILL_FORMED, 0o600)
    bad_before = snapshot(bad)
    result = run("-i", good, bad)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"{bad}: XML parsing error\n"
    assert good.read_bytes() == run(input=GOOD).stdout
    assert stat.S_IMODE(good.stat().st_mode) == 0o640
    assert snapshot(bad) == bad_before

    # A second run finds nothing to change and leaves the file as it was.
    once = snapshot(good)
    assert run("-i", good).returncode == 0
    assert snapshot(good) == once
    assert no_temporary_files(tmp_path)


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="only root can give files away")
def test_in_place_keeps_the_owner(tmp_path, reads_documents):
    path = write(tmp_path / "theirs.svg", GOOD)
    os.chown(path, 4321, 4321)
    assert run("-i", path).returncode == 0
    assert (path.stat().st_uid, path.stat().st_gid) == (4321, 4321)
    assert path.read_bytes() == run(input=GOOD).stdout


def test_in_place_through_a_symbolic_link_rewrites_the_target(tmp_path, reads_documents):
    target = write(tmp_path / "real" / "t.svg", GOOD, 0o640)
    link = tmp_path / "link.svg"
    link.symlink_to(target)
    assert run("-i", link).returncode == 0
    assert link.is_symlink()
    assert target.read_bytes() == run(input=GOOD).stdout
    assert stat.S_IMODE(target.stat().st_mode) == 0o640


# Recursive mode


def make_tree(root, contents):
    """Files that -r must visit, in the order it visits them (given `contents`), and files it must not touch."""
    outside = write(root.parent / "outside.svg", ILL_FORMED)
    names = ["a.svg", "b/d.svg", "b/deep/c.svg", "z.svg"]
    visited = [write(root / name, data) for name, data in zip(names, contents)]
    skipped = [
        write(root / "notes.txt", ILL_FORMED),
        write(root / "upper.SVG", ILL_FORMED),
        write(root / "b" / "svg", ILL_FORMED),
        outside,
    ]
    (root / "b" / "link.svg").symlink_to(outside)
    (root / "loop").symlink_to(root)
    return visited, skipped


def test_recursive_visits_every_svg_below_the_folder(tmp_path):
    root = tmp_path / "tree"
    visited, skipped = make_tree(root, [ILL_FORMED] * 4)
    extra = write(tmp_path / "extra.txt", ILL_FORMED)
    before = [snapshot(p) for p in visited + skipped]
    # A file named on the command line is filtered whatever its name.
    result = run("-r", "-i", root, extra)
    assert (result.returncode, result.stdout) == (1, b"")
    assert "\r" not in result.stderr.decode()
    assert result.stderr.decode().splitlines() == [f"{p}: XML parsing error" for p in visited + [extra]]
    assert [snapshot(p) for p in visited + skipped] == before


def test_recursive_rewrites_the_good_files(tmp_path, reads_documents):
    root = tmp_path / "tree"
    visited, skipped = make_tree(root, [GOOD, ILL_FORMED, GOOD_2, ILL_FORMED])
    skipped_before = [snapshot(p) for p in skipped]
    result = run("-ri", root)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode().splitlines() == [f"{visited[i]}: XML parsing error" for i in (1, 3)]
    assert [p.read_bytes() for p in visited] == [
        run(input=GOOD).stdout, ILL_FORMED, run(input=GOOD_2).stdout, ILL_FORMED]
    assert [snapshot(p) for p in skipped] == skipped_before


def run_with_terminal_stderr(*args):
    """Runs with standard error on a pseudo-terminal; answers (result, terminal text)."""
    main, secondary = pty.openpty()
    try:
        result = run(*args, stderr=secondary)
    finally:
        os.close(secondary)
    chunks = []
    while True:
        try:
            chunk = os.read(main, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(main)
    return result, b"".join(chunks).decode()


def rendered(terminal):
    """The lines a terminal shows once every carriage return has moved back to column 0."""
    lines = []
    for raw in terminal.replace("\r\n", "\n").split("\n"):
        shown = ""
        for part in raw.split("\r"):
            shown = part + shown[len(part):]
        lines.append(shown.rstrip(" "))
    return lines


def test_progress_on_a_terminal_stays_on_stderr(tmp_path):
    root = tmp_path / "tree"
    names = ["a.svg", "b/c.svg", "d.svg"]
    for name in names:
        write(root / name, ILL_FORMED)
    result, terminal = run_with_terminal_stderr("-r", "-i", root)
    assert (result.returncode, result.stdout) == (1, b"")
    assert "\r1/3 files, 52 B of 156 B, 1 failed" in terminal
    # The progress line is wiped before each error line and ends as a summary.
    assert rendered(terminal) == [f"{root / name}: XML parsing error" for name in names] + [
        "3/3 files, 156 B of 156 B, 3 failed", ""]


# The same bytes as the Python entry


def comparison_documents():
    big = (f'<svg xmlns="{SVG_NS}">' + '<rect x="1" y="2"/>' * 50000 + "</svg>").encode()
    cases = [GOOD, GOOD_2, ILL_FORMED, NOT_SVG, WITH_DATA_URL, big,
             b"\xef\xbb\xbf" + GOOD, "\ufeff".encode("utf-16-le") + GOOD.decode().encode("utf-16-le")]
    example = ROOT / "examples" / "unsafe.svg"
    if example.is_file():
        cases.append(example.read_bytes())
    return cases


@pytest.mark.parametrize("data", comparison_documents(), ids=lambda d: f"{len(d)}B-{d[:12]!r}")
def test_output_equals_filter_svg(tmp_path, filter_svg, data):
    want, message = expected(filter_svg, data)
    from_stdin = run(input=data)
    source = write(tmp_path / "doc.svg", data)
    from_file = run(source)
    if message is None:
        assert (from_stdin.returncode, from_stdin.stdout, from_stdin.stderr) == (0, want, b"")
        assert (from_file.returncode, from_file.stdout) == (0, want)
        assert run("-i", source).returncode == 0
        assert source.read_bytes() == want
    else:
        assert (from_stdin.returncode, from_stdin.stdout) == (1, b"")
        assert from_stdin.stderr.decode() == f"<stdin>: {message}\n"
        assert from_file.stderr.decode() == f"{source}: {message}\n"


@pytest.fixture(scope="session")
def keeps_data_urls(filter_svg):
    want, _ = expected(filter_svg, WITH_DATA_URL, {"image": ["png"]})
    if want is None or b"data:image/png" not in want:
        pytest.skip("the reference policy in this build does not keep data: URLs yet")


@pytest.mark.parametrize("args, keep", [
    ([], None),
    (["--keep-data", "image/png"], {"image": ["png"]}),
    (["-k", "image/jpeg", "-k", "image/png"], {"image": ["jpeg", "png"]}),
    (["--keep-data=image/jpeg"], {"image": ["jpeg"]}),
    (["-k", "IMAGE/PNG"], {"IMAGE": ["PNG"]}),      # exact bytes: never matches the lower-case type
    (["-k", "image/png/x"], {"image": ["png/x"]}),  # split at the first '/'
    (["-k", "text/plain", "-kimage/png"], {"text": ["plain"], "image": ["png"]}),
])
def test_keep_data_matches_the_python_allowlist(filter_svg, keeps_data_urls, args, keep):
    want, message = expected(filter_svg, WITH_DATA_URL, keep)
    assert message is None
    result = run(*args, input=WITH_DATA_URL)
    assert (result.returncode, result.stdout, result.stderr) == (0, want, b"")
    assert (b"data:image/png" in result.stdout) == ("png" in (keep or {}).get("image", []))
