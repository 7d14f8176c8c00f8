// References, data: URLs, CSS and attribute values built to hit the worst case
// of each loop that reads them, filtered at a size and at four times that size:
// the time must grow in proportion. The shapes follow tools/hostile_shapes.py.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"
#include "linearity.hpp"

namespace svg_sift::filter {
namespace {

using svg_sift::testing::repeat;

// Every helper below wraps its piece in this same root, so the two sizes of a shape differ only in
// the repeated part.
constexpr std::string_view kOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\">";

std::string with_href(std::string_view reference) {
  return std::string(kOpen) + "<image href=\"" + std::string(reference) + "\"/></svg>";
}

std::string in_style_sheet(std::string_view css) {
  return std::string(kOpen) + "<style>" + std::string(css) + "</style></svg>";
}

std::string with_attribute(std::string_view name, std::string_view value) {
  return std::string(kOpen) + "<rect " + std::string(name) + "=\"" + std::string(value) + "\"/></svg>";
}

// The UTF-8 of `cp`, percent-encoded.
std::string percent_encoded(char32_t cp) {
  std::string utf8;
  if (cp < 0x800) {
    utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // The high nibble indexes kHex first, then the low one: byte 0xB8 gives 'B' then '8'.
    out += {'%', kHex[b >> 4], kHex[b & 15]};
  }
  return out;
}

// n distinct CJK ideographs from the unified block on into extension B.
std::string distinct_ideographs_encoded(std::size_t n) {
  std::string out;
  char32_t cp = 0x4E00;
  // Code points run up from 0x4E00, so no two are alike. The small size of 15000 stays below
  // 0xA000, since that range holds 20992 code points, each written as nine bytes. The large size
  // of 60000 passes it, and its other 39008 come from 0x20000 on as twelve bytes each.
  for (std::size_t i = 0; i < n; ++i, ++cp) {
    // Jumps over the gap between the two blocks, so every code point written is an ideograph.
    if (cp == 0xA000) cp = 0x20000;
    out += percent_encoded(cp);
  }
  return out;
}

// One hostile input. `document` builds the whole SVG for a size, and the test filters it at `n`
// and at `4 * n`.
struct Shape {
  const char* loop;  // what the shape makes work hard
  std::function<std::string(std::size_t)> document;
  std::size_t n;  // the small size; the large one is 4n
};

// The sizes differ by shape, so that each small document takes measurable time.
const Shape kShapes[] = {
    // Hosts and IDNA.
    {"NFC canonical ordering of a long run of marks",
     [](std::size_t n) { return with_href("ws://a" + repeat("%CC%81", n) + repeat("%CC%96", n) + "/x"); }, 12000},
    {"the same run in a style sheet's url(",
     [](std::size_t n) {
       // The same two runs as the shape before, but reached through CSS url( inside a style
       // element rather than an href.
       return in_style_sheet("a{fill:url(ws://a" + repeat("%CC%81", n) + repeat("%CC%96", n) + "/x)}");
     },
     12000},
    {"Punycode decoding of a long xn-- label",
     [](std::size_t n) { return with_href("ws://%C3%A9.xn--" + repeat("a", n) + "-" + repeat("a", n) + "/x"); },
     60000},
    {"Punycode encoding of many distinct code points",
     [](std::size_t n) { return with_href("ws://" + distinct_ideographs_encoded(n) + "/x"); }, 15000},
    {"IDNA mapping, validity and the bidi rule over a long right-to-left label",
     [](std::size_t n) { return with_href("ws://" + repeat("%D7%90", n) + "/x"); }, 20000},
    {"joiner rules: ZWNJ between dual-joining letters and transparent marks",
     [](std::size_t n) { return with_href("ws://" + repeat("%D8%A8%D9%90%E2%80%8C%D9%90", n) + "%D8%A8/x"); },
     8000},
    {"many labels after a non-ASCII one",
     [](std::size_t n) { return with_href("ws://%C3%A9" + repeat(".a", n) + "/x"); }, 60000},
    {"percent-decoding of a host",
     [](std::size_t n) { return with_href("http://" + repeat("%61", n) + "/x"); }, 40000},
    {"opaque host", [](std::size_t n) { return with_href("foo://" + repeat("%61", n) + "/x"); }, 40000},
    {"IPv4 number with many leading zeros",
     [](std::size_t n) { return with_href("http://0x" + repeat("0", n) + "1/x"); }, 120000},
    {"IPv4 parts", [](std::size_t n) { return with_href("http://1.1.1." + repeat("1", n) + "/x"); }, 120000},
    {"IPv6 address", [](std::size_t n) { return with_href("http://[::" + repeat("1", n) + "]/x"); }, 120000},
    {"user information", [](std::size_t n) { return with_href("http://" + repeat("a:b@", n) + "h/x"); }, 30000},
    // Paths, queries and fragments.
    {"dot segments, each shortening the path",
     [](std::size_t n) { return with_href("/" + repeat("a/", n) + repeat("%2e./", n) + "x"); }, 30000},
    {"single-dot segments", [](std::size_t n) { return with_href("/" + repeat("./", n) + "x"); }, 60000},
    {"escapes the policy adds to path, query and fragment",
     [](std::size_t n) {
       // The same run is placed in the path, in the query and in the fragment, so each part's
       // escaping loop sees n copies.
       return with_href("/" + repeat("%41:(", n) + "?" + repeat("(", n) + "#" + repeat("(", n));
     },
     20000},
    {"tabs the parser removes", [](std::size_t n) { return with_href(repeat("a&#9;", n)); }, 40000},
    {"a non-special scheme's answer read again",
     [](std::size_t n) { return with_href("web+x:/" + repeat("a\\", n) + "x"); }, 60000},
    // data: URLs, with an allowlist.
    {"MIME type parameters",
     [](std::size_t n) {
       // Each parameter gets its own name. For n = 2 this gives
       // "data:image/png;p0=v;p1=v;base64,AAAA", so the list grows without two equal names.
       std::string reference = "data:image/png;";
       for (std::size_t i = 0; i < n; ++i) reference += "p" + std::to_string(i) + "=v;";
       return with_href(reference + "base64,AAAA");
     },
     15000},
    {"MIME type parameters through the URL parser",
     [](std::size_t n) { return with_href("data:image/png;" + repeat("a=?;", n) + "base64,AAAA"); }, 30000},
    {"percent-encoded base64 body",
     [](std::size_t n) { return with_href("data:image/png;base64," + repeat("%41%41 A", n)); }, 30000},
    // Style text.
    {"url( openings without a closing parenthesis, escapes, @import, image-set(",
     [](std::size_t n) {
       // Three unclosed runs follow one another in one style text, so a scan that restarts at each
       // opening meets all of them.
       return in_style_sheet(repeat("a{fill:url(", n) + repeat("\\@import ", n) + repeat("image-set(", n));
     },
     10000},
    {"many references in a style sheet",
     [](std::size_t n) { return in_style_sheet(repeat("a{fill:url(#a);stroke:url(b.svg#c)}", n)); }, 8000},
    {"quotes around a reference", [](std::size_t n) {
       return in_style_sheet("a{fill:url(" + repeat("'", n) + "x" + repeat("'", n) + ")}");
     },
     60000},
    {"@ marks in one chunk", [](std::size_t n) { return in_style_sheet(repeat("@a", n)); }, 60000},
    // Attribute values.
    {"normalisation of a value with White_Space and non-ASCII characters",
     [](std::size_t n) { return with_attribute("aria-label", repeat("\u00A0\u00E9 ", n)); }, 40000},
    {"a paint value rebuilt and then filtered as CSS",
     [](std::size_t n) { return with_attribute("fill", repeat("\u00E9url(#a)", n)); }, 20000},
};

// One filter is shared by every shape and both sizes, so state it keeps after a first use is
// present for both measurements.
TEST(ReferenceCost, EveryShapeIsLinear) {
  SvgFilter filter;
  // Only image/png is allowed, so the data: URL shapes with that type reach the hook's check
  // instead of being dropped without one.
  filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(DataUrlMimeAllowlist{{"image", {"png"}}}));
  // Only the ok flag is returned, and the output goes into a fresh string each call. The cost
  // measured is the filtering, whatever it keeps.
  const auto run = [&filter](const std::string& document) {
    std::string out;
    return filter.filter_document(document, out).ok;
  };
  for (const Shape& shape : kShapes) {
    // Labels any failure with the shape's description, since all shapes run inside one test.
    SCOPED_TRACE(shape.loop);
    // Both documents are built as arguments before expect_linear starts, so building them lies
    // outside whatever it times.
    svg_sift::testing::expect_linear(run, shape.document(shape.n), shape.document(4 * shape.n));
  }
}

}  // namespace
}  // namespace svg_sift::filter
