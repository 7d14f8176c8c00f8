// Host parsing and serializing as the URL Standard defines them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/result.hpp"

namespace svg_sift::url {

// https://url.spec.whatwg.org/#concept-host-parser
// `input` is the host text as it stands in the URL (UTF-8, not yet
// percent-decoded). On success the serialized host is appended to `out` and
// nullopt is answered; on failure `out` is left as it was and the error is
// answered.
std::optional<UrlError> parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv6-parser (without the brackets)
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

}  // namespace svg_sift::url
