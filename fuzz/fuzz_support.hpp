// Shared by the fuzz targets: turning the first input byte into a filter
// configuration, and the checks that abort when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"
#include "url/url.hpp"

namespace svg_sift::fuzz {

// The low two bits of the selector pick the data: URL hook the way callers
// can install it: none at all (the C++ default), an empty allowlist (what
// Python installs for None), the image types a typical caller keeps, or a
// wide list that also keeps text/plain, whose MIME type the data: URL
// processor falls back to for an unparsable header.
inline void install_hook(filter::SvgFilter& filter, std::uint8_t selector) {
  switch (selector & 3u) {
    case 0:
      return;
    case 1:
      filter.set_data_url_hook(std::make_unique<filter::MimeAllowlistHook>(
          filter::DataUrlMimeAllowlist{}));
      return;
    case 2:
      filter.set_data_url_hook(std::make_unique<filter::MimeAllowlistHook>(
          filter::DataUrlMimeAllowlist{{"image", {"png", "jpeg", "gif", "webp"}}}));
      return;
    default:
      filter.set_data_url_hook(std::make_unique<filter::MimeAllowlistHook>(
          filter::DataUrlMimeAllowlist{{"image", {"png", "svg+xml"}},
                                       {"text", {"plain", "css"}},
                                       {"application", {"octet-stream"}}}));
      return;
  }
}

// An invariant broke: say which, show the bytes involved, and abort so that
// libFuzzer keeps the input as a crash.
[[noreturn]] inline void invariant_failed(const char* what, std::string_view first,
                                          std::string_view second = {}) {
  std::fprintf(stderr, "\ninvariant broken: %s\n--- first (%zu bytes)\n", what, first.size());
  std::fwrite(first.data(), 1, first.size(), stderr);
  if (!second.empty()) {
    std::fprintf(stderr, "\n--- second (%zu bytes)\n", second.size());
    std::fwrite(second.data(), 1, second.size(), stderr);
  }
  std::fputc('\n', stderr);
  std::abort();
}

// What a browser makes of a kept reference on a page of the victim's site:
// it must stay on that site (a data: URL the hook allowed aside). Answers the
// problem, or nullptr.
inline const char* escapes_the_page(std::string_view reference) {
  static const url::Url page = url::parse_url("https://victim.example/dir/doc.svg").value();
  const auto resolved = url::parse_url(reference, &page);
  if (!resolved) return nullptr;  // a browser loads nothing
  if (resolved->scheme() == "data") return nullptr;
  if (resolved->scheme() != "https") return "reference resolves to another scheme";
  if (resolved->host() != "victim.example" || !resolved->port().empty() ||
      !resolved->username().empty() || !resolved->password().empty())
    return "reference resolves to another host";
  return nullptr;
}

// What the style filter promises about CSS it answered: no escape anywhere,
// every url( closed by a ) with only a reference between them (no quote, space
// or escape a CSS tokenizer would read differently) that stays on the page's
// site, and no @import outside the references. Answers the problem, or nullptr.
inline const char* bad_css(std::string_view css) {
  if (css.find('\\') != std::string_view::npos) return "backslash in CSS";
  std::string lower(css);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string outside;
  std::size_t at = 0;
  for (;;) {
    std::size_t open = lower.find("url(", at);
    outside.append(lower, at, open == std::string::npos ? std::string::npos : open + 4 - at);
    if (open == std::string::npos) break;
    std::size_t close = lower.find(')', open + 4);
    if (close == std::string::npos) return "unclosed url( in CSS";
    std::string_view reference = css.substr(open + 4, close - open - 4);
    if (reference.find_first_of("\"' ") != std::string_view::npos) return "url() holds a quote or space";
    if (const char* problem = escapes_the_page(reference)) return problem;
    at = close;
  }
  if (outside.find("@import") != std::string::npos) return "@import outside a reference";
  return nullptr;
}

// Policies receive text the XML reader has decoded: valid UTF-8 without NUL.
// The policy targets skip other inputs so that every report is reachable.
inline bool is_reader_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > s.size()) return false;
    std::uint32_t cp = c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace svg_sift::fuzz
