// The Fetch Standard's data: URL processor and Infra's forgiving-base64 decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/mime.hpp"

namespace svg_sift::url {

// https://fetch.spec.whatwg.org/#data-url-struct
struct DataUrl {
  MimeType mime_type;
  std::string body;  // bytes
};

// https://fetch.spec.whatwg.org/#data-url-processor
// `input` is parsed with the basic URL parser first (without a base); a
// non-data: URL or any failure answers nullopt.
std::optional<DataUrl> process_data_url(std::string_view input);

// The same processor given the URL already serialized without its fragment
// (a URL whose scheme is "data").
std::optional<DataUrl> process_data_url_serialized(std::string_view serialized_without_fragment);

// The MIME type record of the same processor, failing exactly when it fails,
// for callers that do not read the body: a base64 body is checked to decode,
// but no body is built.
std::optional<MimeType> process_data_url_mime_type(std::string_view serialized_without_fragment);

// For the commonest data: URL, whose header is a bare type and subtype (see
// split_bare_mime_type) with or without the base64 marker: when the processor
// succeeds on it, the record's type and subtype as written. nullopt for any
// other URL, and for one the processor fails on.
std::optional<MimeTypeEssence> process_bare_data_url_essence(std::string_view serialized_without_fragment);

// https://infra.spec.whatwg.org/#forgiving-base64-decode
// `input` is a string of code points given as UTF-8.
std::optional<std::string> forgiving_base64_decode(std::string_view input);

}  // namespace svg_sift::url
