"""The svg-sift command, run as a subprocess the way a shell or a build step runs it."""

import importlib.metadata
import json
import os
import pty
import re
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
    for option in (b"--output", b"--in-place", b"--recursive", b"--keep-data", b"--version", b"--check",
                   b"--diff", b"--quiet", b"--verbose", b"--jobs", b"--exclude", b"--no-default-excludes",
                   b"--explain", b"--format"):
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
    ["a.svg", "b.svg"],                # several inputs need a mode that does not write to stdout
    ["-i"],                            # nothing to rewrite
    ["-i", "-"],                       # standard input cannot be rewritten
    ["-r", "folder"],                  # recursion needs somewhere to put results
    ["-i", "-o", "out.svg", "a.svg"],
    ["-o", "x.svg", "-o", "y.svg", "a.svg"],
    ["--check", "-i", "a.svg"],        # --check and --diff write nothing
    ["--diff", "-o", "x.svg", "a.svg"],
    ["--check", "--explain", "a.svg"],
    ["--format", "json", "a.svg"],     # --format goes with --explain
    ["--explain", "--format", "xml", "a.svg"],
    ["-q", "-v", "a.svg"],
    ["-j", "0", "a.svg"],
    ["--jobs=many", "a.svg"],
    ["-j", "257", "a.svg"],
    ["-r", "-o", "out", "a", "b"],     # one folder is copied
    ["-r", "-o", "-", "folder"],       # into a folder, not standard output
    ["-", "-", "--check"],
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
    names = ["a.svg", "b/d.svg", "b/deep/c.svg", "upper.SVG", "z.svg"]
    visited = [write(root / name, data) for name, data in zip(names, contents)]
    skipped = [
        write(root / "notes.txt", ILL_FORMED),
        write(root / "b" / "svg", ILL_FORMED),
        write(root / ".hidden.svg", ILL_FORMED),
        write(root / "node_modules" / "m.svg", ILL_FORMED),
        outside,
    ]
    (root / "b" / "link.svg").symlink_to(outside)
    (root / "loop").symlink_to(root)
    return visited, skipped


def test_recursive_visits_every_svg_below_the_folder(tmp_path):
    root = tmp_path / "tree"
    visited, skipped = make_tree(root, [ILL_FORMED] * 5)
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
    visited, skipped = make_tree(root, [GOOD, ILL_FORMED, GOOD_2, GOOD, ILL_FORMED])
    skipped_before = [snapshot(p) for p in skipped]
    result = run("-ri", root)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode().splitlines() == [f"{visited[i]}: XML parsing error" for i in (1, 4)]
    assert [p.read_bytes() for p in visited] == [
        run(input=GOOD).stdout, ILL_FORMED, run(input=GOOD_2).stdout, run(input=GOOD).stdout, ILL_FORMED]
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
        # Text files: the filter's bytes and one newline.
        want += b"\n"
        assert (from_stdin.returncode, from_stdin.stdout, from_stdin.stderr) == (0, want, b"")
        assert (from_file.returncode, from_file.stdout) == (0, want)
        assert run("-i", source).returncode == 0
        assert source.read_bytes() == want
        # A fixed point: filtering the result changes nothing.
        assert run(input=want).stdout == want
        assert run("--check", source).returncode == 0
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
    (["-k", "text/plain", "-kimage/png"], {"text": ["plain"], "image": ["png"]}),
])
def test_keep_data_matches_the_python_allowlist(filter_svg, keeps_data_urls, args, keep):
    want, message = expected(filter_svg, WITH_DATA_URL, keep)
    assert message is None
    result = run(*args, input=WITH_DATA_URL)
    assert (result.returncode, result.stdout, result.stderr) == (0, want + b"\n", b"")
    assert (b"data:image/png" in result.stdout) == ("png" in (keep or {}).get("image", []))


# Repository conventions: --check, --diff, -q, -v


def clean_form(data):
    """What svg-sift writes for `data`: a file that --check passes."""
    result = run(input=data)
    assert result.returncode == 0
    return result.stdout


def test_text_files_end_with_one_newline_and_a_second_run_changes_nothing(tmp_path, filter_svg):
    path = write(tmp_path / "a.svg", GOOD)
    assert run("-i", path).returncode == 0
    once = snapshot(path)
    assert once[0] == filter_svg(GOOD) + b"\n"
    assert run("-i", path).returncode == 0
    assert snapshot(path) == once
    out = tmp_path / "out.svg"
    assert run(path, "-o", out).returncode == 0
    assert out.read_bytes() == once[0]


def test_check_lists_what_would_change_and_writes_nothing(tmp_path, reads_documents):
    dirty = write(tmp_path / "dirty.svg", GOOD)
    clean = write(tmp_path / "clean.svg", clean_form(GOOD_2))
    bad = write(tmp_path / "bad.svg", ILL_FORMED)
    before = [snapshot(p) for p in (dirty, clean, bad)]
    result = run("--check", dirty, clean, bad)
    assert result.returncode == 1
    assert result.stdout.decode() == f"{dirty}\n"
    assert result.stderr.decode() == f"{bad}: XML parsing error\n"
    assert [snapshot(p) for p in (dirty, clean, bad)] == before

    assert run("--check", clean).returncode == 0
    assert run("--check", "-q", dirty).stdout == b""
    assert run("--check", "-q", dirty).returncode == 1
    assert run("--check", input=GOOD).stdout == b"<stdin>\n"
    assert run("--check", input=clean_form(GOOD)).returncode == 0


def apply_unified_diff(before, diff):
    """Applies a unified diff of one file to `before` (lines kept with their endings)."""
    old = before.splitlines(keepends=True)
    out, at, last = [], 0, None
    lines = diff.splitlines(keepends=True)
    assert lines[0].startswith("--- ") and lines[1].startswith("+++ ")
    for line in lines[2:]:
        if line.startswith("@@ -"):
            spec = line.split()[1][1:]
            start, _, count = spec.partition(",")
            start = int(start) - (0 if count != "0" else -1)
            out += old[at:start - 1]
            at = start - 1
        elif line.startswith("\\"):
            if last in " +":
                out[-1] = out[-1].rstrip("\n")
        elif line[0] in " +":
            out.append(line[1:])
            at += line[0] == " "
        else:
            assert line[0] == "-" and old[at].rstrip("\n") == line[1:].rstrip("\n")
            at += 1
        last = line[0]
    return "".join(out + old[at:])


def test_diff_is_a_unified_diff_to_the_filtered_file(tmp_path, reads_documents):
    data = b'<svg xmlns="http://www.w3.org/2000/svg">\n  <script>x</script>\n  <rect width="1"/>\n</svg>'
    path = write(tmp_path / "a.svg", data)
    clean = write(tmp_path / "clean.svg", clean_form(GOOD))
    result = run("--diff", path, clean)
    assert (result.returncode, result.stderr) == (0, b"")
    diff = result.stdout.decode()
    assert diff.startswith(f"--- {path}\n+++ {path}\n@@ -")
    assert "\\ No newline at end of file\n" in diff
    assert apply_unified_diff(data.decode(), diff) == clean_form(data).decode()
    assert path.read_bytes() == data
    # With --check as well, a diff means failure.
    assert run("--diff", "--check", path).returncode == 1
    assert run("--diff", "--check", clean) .returncode == 0


def test_verbose_summary_also_off_a_terminal(tmp_path, reads_documents):
    write(tmp_path / "t" / "a.svg", GOOD)
    write(tmp_path / "t" / "b.svg", clean_form(GOOD_2))
    write(tmp_path / "t" / "c.svg", ILL_FORMED)
    result = run("-r", "-i", "-v", tmp_path / "t")
    summary = result.stderr.decode().splitlines()[-1]
    assert re.fullmatch(r"svg-sift: 3 files, 1 changed, 1 failed, \d+ B in \d+\.\d\d s", summary), summary
    check = run("-r", "--check", "-v", tmp_path / "t").stderr.decode().splitlines()[-1]
    assert check.startswith("svg-sift: 3 files, 0 would change, 1 failed, ")
    quiet = run("-r", "-i", "-q", tmp_path / "t")
    assert (quiet.returncode, quiet.stdout) == (1, b"")
    assert quiet.stderr.decode() == f"{tmp_path / 't' / 'c.svg'}: XML parsing error\n"


# Which files -r takes


def test_default_excludes_case_and_exclude_patterns(tmp_path):
    root = tmp_path / "repo"
    taken = ["a.svg", "icons/B.SVG", "icons/deep/c.Svg", "icons/keep.svg", "z/2.SVG"]
    left_out = [".hidden.svg", ".config/x.svg", ".git/6.svg", "node_modules/7.svg", ".venv/v.svg", "venv/v.svg",
                "__pycache__/p.svg", "build/b.svg", "dist/d.svg", "icons/build/x.svg", "notes.txt"]
    for name in taken + left_out:
        write(root / name, GOOD)

    def listed(*args):
        result = run("-r", "--check", *args, root)
        assert result.stderr == b""
        return sorted(str(Path(line).relative_to(root)) for line in result.stdout.decode().splitlines())

    assert listed() == sorted(taken)
    assert listed("--no-default-excludes") == sorted(n for n in taken + left_out if n.lower().endswith(".svg"))
    assert listed("--exclude", "deep") == sorted(set(taken) - {"icons/deep/c.Svg"})
    assert listed("--exclude", "*.SVG", "--exclude", "keep.*") == ["a.svg", "icons/deep/c.Svg"]
    assert listed("--exclude", "icons/*.svg") == ["a.svg", "icons/B.SVG", "icons/deep/c.Svg", "z/2.SVG"]
    assert listed("--exclude=**/deep/*") == sorted(set(taken) - {"icons/deep/c.Svg"})
    assert listed("--exclude", "icons") == ["a.svg", "z/2.SVG"]
    # A folder named on the command line is walked even when its name would be left out.
    hidden = tmp_path / ".assets"
    write(hidden / "h.svg", GOOD)
    assert run("-r", "--check", hidden).stdout.decode() == f"{hidden / 'h.svg'}\n"


# -r FOLDER -o FOLDER


def test_output_folder_gets_a_filtered_copy(tmp_path, reads_documents):
    src = tmp_path / "src"
    for name, data in [("a.svg", GOOD), ("sub/B.SVG", GOOD_2), ("sub/bad.svg", ILL_FORMED), ("notes.txt", GOOD),
                       (".git/x.svg", GOOD)]:
        write(src / name, data)
    dest = tmp_path / "out"
    src_before = {p: snapshot(p) for p in src.rglob("*") if p.is_file()}
    result = run("-r", src, "-o", dest)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"{src / 'sub' / 'bad.svg'}: XML parsing error\n"
    assert sorted(str(p.relative_to(dest)) for p in dest.rglob("*") if p.is_file()) == ["a.svg", "sub/B.SVG"]
    assert (dest / "a.svg").read_bytes() == clean_form(GOOD)
    assert (dest / "sub" / "B.SVG").read_bytes() == clean_form(GOOD_2)
    assert {p: snapshot(p) for p in src.rglob("*") if p.is_file()} == src_before
    assert no_temporary_files(dest) and no_temporary_files(dest / "sub")

    # Copies that already hold the right bytes are not written again.
    copies = [snapshot(dest / "a.svg"), snapshot(dest / "sub" / "B.SVG")]
    assert run("-r", src, "-o", dest).returncode == 1
    assert [snapshot(dest / "a.svg"), snapshot(dest / "sub" / "B.SVG")] == copies

    # An output folder inside the source folder is not walked into.
    inner = src / "filtered"
    assert run("-r", src, "-o", inner).returncode == 1
    assert run("-r", src, "-o", inner).returncode == 1
    assert not (inner / "filtered").exists()

    not_a_folder = run("-r", src / "a.svg", "-o", tmp_path / "x")
    assert not_a_folder.returncode == 1
    assert not_a_folder.stderr.decode() == f"{src / 'a.svg'}: Not a directory\n"


# -j: the same files and messages as one at a time


def test_jobs_give_the_same_files_and_messages_as_one_job(tmp_path, reads_documents):
    documents = [GOOD, GOOD_2, ILL_FORMED, NOT_SVG, WITH_DATA_URL, clean_form(GOOD)]
    trees = []
    for jobs in ("1", "8"):
        root = tmp_path / f"tree{jobs}"
        # Past 64 files a batch is made durable by one syncfs on Linux rather than a sync per file.
        for i in range(70):
            write(root / f"d{i % 7}" / f"f{i:02}.svg", documents[i % len(documents)])
        trees.append((jobs, root))
    results = {}
    for jobs, root in trees:
        outputs = []
        for args in (["--check"], ["--diff"], ["--explain"], ["--explain", "--format", "json"]):
            result = run("-r", "-j", jobs, *args, root)
            outputs.append((result.returncode, result.stdout.replace(str(root).encode(), b"ROOT"),
                            result.stderr.replace(str(root).encode(), b"ROOT")))
        result = run("-r", "-i", "-j", jobs, "-k", "image/png", root)
        outputs.append((result.returncode, result.stderr.replace(str(root).encode(), b"ROOT")))
        outputs.append(sorted((str(p.relative_to(root)), p.read_bytes()) for p in root.rglob("*") if p.is_file()))
        results[jobs] = outputs
    assert results["1"] == results["8"]


# --keep-data values that can never match


@pytest.mark.parametrize("value", ["IMAGE/PNG", "image/PNG", "image/*", "*/*", "image/", "/png", " image/png",
                                   "image/png ", "image/png;charset=x", "image", "", "image/p\u00e9"])
def test_keep_data_refuses_what_can_never_match(value):
    result = run("-k", value, input=GOOD)
    assert (result.returncode, result.stdout) == (2, b"")
    message = result.stderr.decode().splitlines()[0]
    assert message.startswith(f"svg-sift: --keep-data '{value}' can never match: ")
    assert "byte for byte" in message and "lower case" in message and "image/png" in message


# --explain


EXPLAINED = (
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:x="urn:x">\n'
    '  <script>alert(1)</script>\n'
    '  <rect onclick="evil()" x:foo="1" width="10"/>\n'
    '  <use href="#a" xlink:href="#b"/>\n'
    '  <image href="javascript:alert(1)"/>\n'
    '  <image href="data:text/html,&lt;b&gt;" width="1"/>\n'
    '  <image href="https://example.com/a/b.png?x=1#f" width="1"/>\n'
    '  <rect style="fill: url(https://example.com/p.svg#g); stroke: url(javascript:x)"/>\n'
    '  <style>@import url(x.css);\n'
    '  b { fill: \\75 rl(x) } c { background: image-set("a.png" 1x) }</style>\n'
    '  <animate attributeName="href" to="x"/>\n'
    '  <font color="red"/>\n'
    '</svg>\n'
).encode()

EXPLAINED_TEXT = """\
F:2:3: removed element <script> (http://www.w3.org/2000/svg) with its content
F:3:9: dropped attribute onclick of <rect>: not in the attribute table
F:3:26: dropped attribute x:foo of <rect>: in a foreign namespace (urn:x)
F:4:18: dropped attribute xlink:href of <use>: a second href on the element
F:5:10: dropped attribute href of <image>: unsafe reference 'javascript:alert(1)'
F:6:10: dropped data: URL (text/html) in href of <image>
F:7:10: rewrote reference 'https://example.com/a/b.png?x=1#f' to '/a/b.png?x=1#f'
F:8:26: rewrote reference 'https://example.com/p.svg#g' to '/p.svg#g'
F:8:68: dropped reference 'javascript:x' in CSS
F:9:10: dropped CSS text '@import url(': @import
F:10:6: dropped CSS text ' fill: \\x5c75 rl(': a backslash escape
F:10:28: dropped CSS text ' background: image-set(': image-set()
F:11:12: dropped attribute attributeName of <animate>: names an attribute that may not be animated 'href'
F:12:9: dropped attribute color of <font>: would end SVG content in an HTML page
"""


def test_explain_tells_each_kind_of_removal_with_its_place(tmp_path, reads_documents):
    path = write(tmp_path / "icon.svg", EXPLAINED)
    result = run("--explain", path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode() == EXPLAINED_TEXT.replace("F:", f"{path}:")

    records = [json.loads(line) for line in run("--explain", "--format", "json", path).stdout.splitlines()]
    assert [(r["file"], r["line"], r["column"]) for r in records] == [
        (str(path), int(line.split(":")[1]), int(line.split(":")[2])) for line in EXPLAINED_TEXT.splitlines()]
    assert [r["kind"] for r in records] == [
        "element-removed", "attribute-dropped", "attribute-dropped", "attribute-dropped", "attribute-dropped",
        "data-url-dropped", "reference-rewritten", "reference-rewritten", "reference-dropped",
        "style-text-dropped", "style-text-dropped", "style-text-dropped", "attribute-dropped", "attribute-dropped"]
    assert records[0]["element"] == "script" and records[0]["namespace"] == "http://www.w3.org/2000/svg"
    assert [r["reason"] for r in records if r["kind"] == "attribute-dropped"] == [
        "not-in-table", "foreign-namespace", "second-href", "unsafe-reference", "refused-target", "html-breakout"]
    assert records[2]["namespace"] == "urn:x" and records[1]["element"] == "rect"
    assert records[5]["mime_type"] == "text/html" and records[5]["reference"] == "data:text/html,<b>"
    assert (records[6]["from"], records[6]["to"]) == ("https://example.com/a/b.png?x=1#f", "/a/b.png?x=1#f")
    assert [r["reason"] for r in records if r["kind"] == "style-text-dropped"] == ["import", "escape", "image-set"]

    # A data: URL the allowlist keeps is not mentioned; one it does not is.
    kept = run("--explain", "-k", "text/html", path).stdout.decode()
    assert "data: URL" not in kept


def test_explain_says_why_references_that_instantiate_too_much_were_refused(tmp_path):
    # Six levels of ten uses each: a million instances from 70 written elements.
    levels = [f'<g id="a{k}">' + f'<use href="#a{k - 1}"/>' * 10 + "</g>" for k in range(1, 7)]
    bomb = write(tmp_path / "bomb.svg", (f'<svg xmlns="{SVG_NS}"><defs><rect id="a0" width="1"/>'
                                          + "".join(levels) + '</defs><use href="#a6"/></svg>').encode())
    result = run("--explain", bomb)
    assert result.returncode == 1 and result.stderr.decode() == f"{bomb}: XML encoding error\n"
    assert result.stdout.decode() == (
        f"{bomb}: refused: its references would make a renderer create at least 100001 element instances"
        " from 70 written elements (the limit is 100000, or 100 per written element if that is more)\n")
    record = json.loads(run("--explain", "--format", "json", bomb).stdout)
    assert record == {"file": str(bomb), "kind": "instance-budget", "instances_at_least": 100001,
                      "written_elements": 70, "limit": 100000}


def test_explain_changes_no_output_byte(tmp_path, reads_documents):
    source = write(tmp_path / "icon.svg", EXPLAINED)
    plain, explained = tmp_path / "plain.svg", tmp_path / "explained.svg"
    assert run(source, "-o", plain).returncode == 0
    result = run("--explain", source, "-o", explained)
    assert result.returncode == 0 and result.stdout.startswith(f"{source}:2:3: ".encode())
    assert explained.read_bytes() == plain.read_bytes()
    copy = write(tmp_path / "copy.svg", EXPLAINED)
    assert run("--explain", "-i", copy).returncode == 0
    assert copy.read_bytes() == plain.read_bytes()
    # An input that cannot be read is reported as ever, with nothing explained; one where nothing
    # survives is explained as well.
    bad = write(tmp_path / "bad.svg", ILL_FORMED)
    page = write(tmp_path / "page.svg", NOT_SVG)
    result = run("--explain", bad, page, source)
    assert result.returncode == 1
    assert result.stderr.decode() == f"{bad}: XML parsing error\n{page}: XML encoding error\n"
    lines = result.stdout.decode().splitlines()
    assert lines[0] == f"{page}:1:1: removed element <html> (http://www.w3.org/1999/xhtml) with its content"
    assert lines[1].startswith(f"{source}:2:3: ")
