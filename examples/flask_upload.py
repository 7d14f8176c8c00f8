"""Flask: an upload endpoint that answers with the sanitized SVG.

    pip install "py_svg_sift[recipes]"
    flask --app examples/flask_upload.py run
    curl -F file=@drawing.svg http://127.0.0.1:5000/sanitize
"""

from flask import Flask, Response, jsonify, request

from py_svg_sift import filter_svg

# Rendering cost grows with the document and no sanitizer bounds it, so cap
# uploads; Flask answers 413 above this size before the view runs.
MAX_UPLOAD_BYTES = 2 * 1024 * 1024
KEEP_DATA_URLS = {"image": ["png", "jpeg", "gif", "webp"]}

app = Flask(__name__)
app.config["MAX_CONTENT_LENGTH"] = MAX_UPLOAD_BYTES


@app.post("/sanitize")
def sanitize():
    upload = request.files.get("file")
    if upload is None:
        return jsonify(error="send the SVG as the form field 'file'"), 400
    try:
        safe = filter_svg(upload.read(), keep_data_url_mime_types=KEEP_DATA_URLS)
    except ValueError as error:
        # "XML parsing error" or "XML encoding error": the upload is unusable.
        return jsonify(error=str(error)), 422
    return Response(safe, mimetype="image/svg+xml")
