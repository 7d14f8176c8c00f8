"""The svg-sift pre-commit hook, tried the way a repository that adopts it would: `pre-commit try-repo`
against a clone of this project, on a small repository with one unsafe and one clean SVG file."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# The hook builds this package from source, so the test runs where pre-commit is installed (the test runner
# installs it for one interpreter only).
PRE_COMMIT = shutil.which("pre-commit", path=str(Path(sys.executable).parent))

UNSAFE = b'<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><rect width="1"/></svg>\n'


def git(*args, cwd):
    env = {**os.environ, "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.invalid",
           "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@example.invalid"}
    return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True)


def clone_of_this_tree(dest):
    """A clone whose last commit holds the files as they are now, committed or not."""
    git("clone", "-q", "--no-hardlinks", str(ROOT), str(dest), cwd=ROOT)
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard", cwd=ROOT).stdout.decode()
    for name in filter(None, listed.split("\0")):
        source = ROOT / name
        if source.is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, dest / name)
    git("add", "-A", cwd=dest)
    git("commit", "-q", "--allow-empty", "-m", "tree under test", cwd=dest)


@pytest.mark.skipif(PRE_COMMIT is None, reason="pre-commit is not installed here")
@pytest.mark.skipif(not (ROOT / ".git").exists(), reason="not run from a git checkout")
def test_hook_rewrites_unsafe_files_and_passes_clean_ones(tmp_path):
    hook_repo = tmp_path / "hook"
    clone_of_this_tree(hook_repo)

    repo = tmp_path / "site"
    repo.mkdir()
    git("init", "-q", cwd=repo)
    (repo / "unsafe.svg").write_bytes(UNSAFE)
    (repo / "notes.txt").write_bytes(UNSAFE)
    git("add", "-A", cwd=repo)
    env = {**os.environ, "PRE_COMMIT_HOME": str(tmp_path / "cache"), "CMAKE_BUILD_PARALLEL_LEVEL": "4"}

    def try_repo():
        return subprocess.run([PRE_COMMIT, "try-repo", str(hook_repo), "svg-sift", "--all-files"], cwd=repo,
                              env=env, capture_output=True, timeout=900)

    first = try_repo()
    output = first.stdout.decode()
    assert first.returncode == 1, output + first.stderr.decode()
    assert "files were modified by this hook" in output
    rewritten = (repo / "unsafe.svg").read_bytes()
    assert b"script" not in rewritten and b"<rect" in rewritten and rewritten.endswith(b">\n")
    assert (repo / "notes.txt").read_bytes() == UNSAFE

    # Staged as rewritten, the file is clean: the hook passes and changes nothing.
    git("add", "-A", cwd=repo)
    second = try_repo()
    assert second.returncode == 0, second.stdout.decode() + second.stderr.decode()
    assert (repo / "unsafe.svg").read_bytes() == rewritten
