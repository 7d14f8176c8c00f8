from collections.abc import Mapping, Sequence

__all__ = ["filter_svg"]

def filter_svg(
    svg: bytes,
    /,
    keep_data_url_mime_types: dict[str, Sequence[str]] | None = None,
) -> bytes: ...
