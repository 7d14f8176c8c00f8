// The Fetch Standard's data: URL processor and Infra's forgiving-base64 decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/mime.hpp"

namespace svg_sift::url {

struct DataUrl {
  MimeType mime_type;
  std::string body;  // bytes
};

// https://fetch.spec.whatwg.org/#data-url-processor
// `input` is the reference text; it is parsed with the basic URL parser first
// (without a base); a non-data: URL or any failure answers nullopt.
std::optional<DataUrl> process_data_url(std::string_view input);

// https://infra.spec.whatwg.org/#forgiving-base64-decode
std::optional<std::string> forgiving_base64_decode(std::string_view input);

}  // namespace svg_sift::url
