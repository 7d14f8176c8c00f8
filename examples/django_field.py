"""Django: a form field whose cleaned value is the uploaded SVG, sanitized.

    class AvatarForm(forms.Form):
        avatar = SanitizedSvgField(keep_data_url_mime_types={"image": ["png"]})

    form = AvatarForm(request.POST, request.FILES)
    if form.is_valid():
        storage.save("avatar.svg", form.cleaned_data["avatar"])
"""

from django import forms
from django.core.files.uploadedfile import SimpleUploadedFile

from py_svg_sift import filter_svg


class SanitizedSvgField(forms.FileField):
    """A FileField that accepts an SVG document and cleans it to an uploaded
    file holding the sanitized bytes, under the upload's name, as
    image/svg+xml. A document that cannot be sanitized is a validation error
    (code "invalid_svg") naming the reason."""

    default_error_messages = {
        "invalid_svg": "The file is not a usable SVG document (%(reason)s).",
        "svg_too_large": "The SVG document is larger than %(limit)d bytes.",
    }

    def __init__(self, *, keep_data_url_mime_types=None, max_bytes=2 * 1024 * 1024, **kwargs):
        self.keep_data_url_mime_types = keep_data_url_mime_types
        # Rendering cost grows with the document and no sanitizer bounds it.
        self.max_bytes = max_bytes
        super().__init__(**kwargs)

    def to_python(self, data):
        upload = super().to_python(data)
        if upload is None:
            return None
        if upload.size is not None and upload.size > self.max_bytes:
            raise forms.ValidationError(self.error_messages["svg_too_large"], code="svg_too_large",
                                        params={"limit": self.max_bytes})
        upload.seek(0)
        try:
            safe = filter_svg(upload.read(), self.keep_data_url_mime_types)
        except ValueError as error:
            raise forms.ValidationError(self.error_messages["invalid_svg"], code="invalid_svg",
                                        params={"reason": str(error)}) from None
        return SimpleUploadedFile(upload.name, safe, content_type="image/svg+xml")
