"""The recipes in examples/, each run the way its framework runs it: the web
handlers through their test clients, the Django field inside a form, the
batch jobs over a small tree of files in worker processes."""

import importlib
import io
import json
import sys
from pathlib import Path

import pytest

from py_svg_sift import filter_svg

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
UNSAFE = (EXAMPLES / "unsafe.svg").read_bytes()
NOT_XML = b"<svg xmlns='http://www.w3.org/2000/svg'>"
NOT_SVG = b"<html xmlns='http://www.w3.org/1999/xhtml'/>"


def recipe(name):
    if str(EXAMPLES) not in sys.path:
        sys.path.insert(0, str(EXAMPLES))
    return importlib.import_module(name)


# (upload, status, expected body or error message)
UPLOADS = [
    (UNSAFE, 200, None),
    (NOT_XML, 422, "XML parsing error"),
    (NOT_SVG, 422, "XML encoding error"),
]


@pytest.mark.parametrize("upload, status, message", UPLOADS)
def test_flask_upload(upload, status, message):
    pytest.importorskip("flask")
    module = recipe("flask_upload")
    client = module.app.test_client()
    response = client.post("/sanitize", data={"file": (io.BytesIO(upload), "a.svg")},
                           content_type="multipart/form-data")
    assert response.status_code == status
    if status == 200:
        assert response.mimetype == "image/svg+xml"
        assert response.data == filter_svg(upload, module.KEEP_DATA_URLS)
        assert b"data:image/png;base64," in response.data and b"script" not in response.data
    else:
        assert response.get_json() == {"error": message}


def test_flask_upload_refuses_what_is_too_large_or_missing():
    pytest.importorskip("flask")
    module = recipe("flask_upload")
    client = module.app.test_client()
    big = io.BytesIO(b" " * (module.MAX_UPLOAD_BYTES + 1))
    assert client.post("/sanitize", data={"file": (big, "a.svg")}).status_code == 413
    assert client.post("/sanitize", data={}).status_code == 400


@pytest.mark.parametrize("upload, status, message", UPLOADS)
def test_fastapi_upload(upload, status, message):
    pytest.importorskip("fastapi")
    pytest.importorskip("httpx")
    from fastapi.testclient import TestClient

    module = recipe("fastapi_upload")
    response = TestClient(module.app).post("/sanitize", files={"file": ("a.svg", upload, "image/svg+xml")})
    assert response.status_code == status
    if status == 200:
        assert response.headers["content-type"] == "image/svg+xml"
        assert response.content == filter_svg(upload, module.KEEP_DATA_URLS)
    else:
        assert json.loads(response.content) == {"detail": message}


def test_fastapi_upload_refuses_what_is_too_large():
    pytest.importorskip("fastapi")
    pytest.importorskip("httpx")
    from fastapi.testclient import TestClient

    module = recipe("fastapi_upload")
    big = b" " * (module.MAX_UPLOAD_BYTES + 1)
    assert TestClient(module.app).post("/sanitize", files={"file": ("a.svg", big)}).status_code == 413


@pytest.fixture
def django_form():
    pytest.importorskip("django")
    from django.conf import settings

    if not settings.configured:
        settings.configure(USE_I18N=False)
        import django

        django.setup()
    from django import forms

    module = recipe("django_field")

    class UploadForm(forms.Form):
        drawing = module.SanitizedSvgField(keep_data_url_mime_types={"image": ["png"]}, max_bytes=4096)

    return UploadForm


@pytest.mark.parametrize("upload, status, message", UPLOADS + [(b" " * 5000, 413, "larger than 4096 bytes")])
def test_django_field(django_form, upload, status, message):
    from django.core.files.uploadedfile import SimpleUploadedFile

    form = django_form(data={}, files={"drawing": SimpleUploadedFile("pic.svg", upload)})
    assert form.is_valid() == (status == 200)
    if status == 200:
        cleaned = form.cleaned_data["drawing"]
        assert (cleaned.name, cleaned.content_type) == ("pic.svg", "image/svg+xml")
        assert cleaned.read() == filter_svg(upload, {"image": ["png"]})
    else:
        [error] = form.errors.as_data()["drawing"]
        assert message in " ".join(error.messages)


@pytest.fixture
def tree(tmp_path):
    """A small collection: nested folders, one refused document, one other file."""
    source = tmp_path / "in"
    documents = {
        "a.svg": UNSAFE,
        "icons/b.svg": b"<svg xmlns='http://www.w3.org/2000/svg'><rect onclick='x()'/></svg>",
        "icons/deep/c.svg": UNSAFE.replace(b"Sift", b"Deep"),
        "icons/broken.svg": NOT_XML,
        "d.svg": b"<svg xmlns='http://www.w3.org/2000/svg'><use href='https://x.example/s.svg#i'/></svg>",
        "notes.txt": b"not an svg",
    }
    for name, data in documents.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(data)
    return source, tmp_path / "out", documents


def check_tree(source, dest, documents, refused, keep=None):
    assert refused == {str(source / "icons/broken.svg"): "XML parsing error"}
    written = sorted(str(p.relative_to(dest)) for p in dest.rglob("*") if p.is_file())
    expected = sorted(name for name in documents if name.endswith(".svg") and "broken" not in name)
    assert written == expected
    for name in expected:
        assert (dest / name).read_bytes() == filter_svg(documents[name], keep)


def test_batch_with_processes(tree, capsys):
    source, dest, documents = tree
    module = recipe("batch_processes")
    check_tree(source, dest, documents, module.filter_tree(source, dest, workers=2))
    # The command line, with an allowlist: the refusal is reported, exit status 1.
    kept = dest.with_name("kept")
    assert module.main([str(source), str(kept), "-k", "image/png", "-j", "2"]) == 1
    assert capsys.readouterr().err == f"{source / 'icons/broken.svg'}: XML parsing error\n"
    check_tree(source, kept, documents, {str(source / "icons/broken.svg"): "XML parsing error"},
               {"image": ["png"]})


def test_batch_on_a_dask_cluster(tree):
    pytest.importorskip("dask.distributed")
    from dask.distributed import Client, LocalCluster

    source, dest, documents = tree
    module = recipe("dask_cluster")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        refused = module.filter_collection(client, source, dest)
    check_tree(source, dest, documents, refused)


def test_readme_shows_what_the_example_prints():
    readme = (EXAMPLES.parent / "README.md").read_text(encoding="utf-8")
    shown = readme.split("```xml\n", 1)[1].split("\n```", 1)[0].encode()
    assert shown == filter_svg(UNSAFE, {"image": ["png"]})
