"""FastAPI: an upload endpoint that answers with the sanitized SVG.

    pip install "py_svg_sift[recipes]" uvicorn
    uvicorn --app-dir examples fastapi_upload:app
    curl -F file=@drawing.svg http://127.0.0.1:8000/sanitize
"""

from fastapi import FastAPI, HTTPException, UploadFile
from fastapi.responses import Response

from py_svg_sift import filter_svg

# Rendering cost grows with the document and no sanitizer bounds it, so cap
# uploads (filtering itself is linear, but holds the interpreter lock).
MAX_UPLOAD_BYTES = 2 * 1024 * 1024
KEEP_DATA_URLS = {"image": ["png", "jpeg", "gif", "webp"]}

app = FastAPI()


@app.post("/sanitize", response_class=Response)
async def sanitize(file: UploadFile) -> Response:
    data = await file.read(MAX_UPLOAD_BYTES + 1)
    if len(data) > MAX_UPLOAD_BYTES:
        raise HTTPException(status_code=413, detail="SVG too large")
    try:
        safe = filter_svg(data, keep_data_url_mime_types=KEEP_DATA_URLS)
    except ValueError as error:
        # "XML parsing error" or "XML encoding error": the upload is unusable.
        raise HTTPException(status_code=422, detail=str(error)) from None
    return Response(content=safe, media_type="image/svg+xml")
