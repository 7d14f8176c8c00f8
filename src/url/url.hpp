// URL records and the WHATWG URL Standard's basic URL parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/result.hpp"

namespace svg_sift::url {

inline constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

// Where each part of a serialized URL lies, as offsets from the start of its
// serialization (href). The serialization is
//   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
struct UrlComponents {
  std::uint32_t scheme_end = 0;      // the ":" after the scheme
  std::uint32_t username_end = 0;    // username is [scheme_end + 3, username_end)
  std::uint32_t host_start = 0;      // host is [host_start, host_end)
  std::uint32_t host_end = 0;
  std::uint32_t port_end = 0;        // ":" port is [host_end, port_end) when not empty
  std::uint32_t path_start = 0;      // path is [path_start, query or fragment or end)
  std::uint32_t query_start = kAbsent;     // the "?", or kAbsent
  std::uint32_t fragment_start = kAbsent;  // the "#", or kAbsent
  bool has_host = false;
  bool has_opaque_path = false;
  bool special = false;
};

// A parsed URL: its serialization and where its parts lie in it.
class Url {
 public:
  Url() = default;
  Url(std::string href, UrlComponents components) : href_(std::move(href)), c_(components) {}

  const UrlComponents& components() const { return c_; }
  // https://url.spec.whatwg.org/#concept-url-serializer
  std::string_view href() const { return href_; }
  std::string_view scheme() const { return view().substr(0, c_.scheme_end); }
  std::string_view username() const;
  std::string_view password() const;
  bool has_host() const { return c_.has_host; }
  // The serialized host (https://url.spec.whatwg.org/#concept-host-serializer).
  std::string_view host() const { return slice(c_.host_start, c_.host_end); }
  // The port as written, or empty when it is null.
  std::string_view port() const;
  bool has_opaque_path() const { return c_.has_opaque_path; }
  // https://url.spec.whatwg.org/#url-path-serializer
  std::string_view path() const { return slice(c_.path_start, path_end()); }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  // The serialization without the fragment (the URL serializer's "exclude fragment").
  std::string_view href_without_fragment() const {
    return view().substr(0, c_.fragment_start == kAbsent ? href_.size() : c_.fragment_start);
  }

 private:
  std::string_view view() const { return href_; }
  std::string_view slice(std::uint32_t from, std::uint32_t to) const { return view().substr(from, to - from); }
  std::uint32_t path_end() const;

  std::string href_;
  UrlComponents c_;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser, without url and state
// override. `input` is UTF-8.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The same parser, appending the serialization to `out` instead of making a
// new string; component offsets count from the size `out` had on entry. On
// failure `out` is left as it was.
Result<UrlComponents> parse_url_into(std::string_view input, const Url* base, std::string& out);

}  // namespace svg_sift::url
