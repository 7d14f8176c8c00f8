// Style text filter: segments and chunks, url(...) references, escapes, @import, image-set().
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::filter {
namespace {

struct StyleCase {
  std::string_view input;
  std::string_view expected;
};

std::string sanitized(const SvgFilter& filter, std::string_view css) {
  std::string out;
  sanitize_style(filter, css, out);
  return out;
}

void expect_table(const SvgFilter& filter, std::span<const StyleCase> cases) {
  for (const StyleCase& c : cases)
    EXPECT_EQ(sanitized(filter, c.input), c.expected) << "input: " << c.input;
}

// Every case here keeps no reference, so it holds whatever the reference
// policy answers for the ones it drops.
TEST(SanitizeStyle, TextWithoutKeptReferences) {
  const StyleCase cases[] = {
      {"fill:red", "fill:red"},
      {"", ""},
      {"url(javascript:alert)", "url(#)"},
      {"url(x.png#a'b)", "url(#)"},
      // Long answers are scanned for such characters in blocks of 16.
      {"url(x.png#aaaa'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb)", "url(#)"},
      {"url(x.png#aaaaaaaaaaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbb)", "url(#)"},
      {"url(a.png", "url()"},
      {"rgb(1,2,3)", "rgb(1,2,3)"},
      {"url (x.png)", "url (x.png)"},
      {"a{b:c}@IMPORT 'x';d{e:f}", "a{b:c}d{e:f}"},
      {"@import url(x.css);a{b:c}", "x.css);a{b:c}"},
      {"@media print{a{b:c}}", "@media print{a{b:c}}"},
      {"a{color:\\72 ed}", "a{}"},
      {"a{b:\\72 ed;c:d}", "a{c:d}"},
      // A dropped chunk keeps only a final brace.
      {"@import x{a:b}", "{a:b}"},
      {"a{@ImPoRt 'x'}", "a{}"},
      {"a{b:c;@importx;d:e}", "a{b:c;d:e}"},
      {"@ import 'x';", "@ import 'x';"},
      {"@media{@font-face{a:b}}", "@media{@font-face{a:b}}"},
      // An escaped url( is dropped with its chunk, so what follows is plain text.
      {"a\\url(x.png)", "x.png)"},
      {"x:\\75rl(x.png)", "x.png)"},
      // Unclosed references are closed; segments without ")" go with their "(".
      {"a{fill:url(", "a{fill:url()"},
      {"url(a(b", "url()"},
      {"Url(a(b(c", "Url()"},
      {"(((", "((("},
      {")))", ")))"},
      {"url(\\)", "url(#)"},
      {"font-family:Gr\u00fc\u00dfe;fill:red", "font-family:Gr\u00fc\u00dfe;fill:red"},
  };
  expect_table(SvgFilter{}, cases);
}

// image-set() takes image URLs as plain strings, which the reference scan
// never reads; the function name goes with its chunk and the string is left
// as inert text.
TEST(SanitizeStyle, ImageSetIsDropped) {
  const StyleCase cases[] = {
      {"svg{background-image:image-set(\"https://tracker.example/p.png\" 1x)}",
       "svg{\"https://tracker.example/p.png\" 1x)}"},
      {"a{b:-webkit-image-set('p.png' 1x, 'q.png' 2x)}", "a{'p.png' 1x, 'q.png' 2x)}"},
      {"a{b:IMAGE-SET('p.png' 1x)}", "a{'p.png' 1x)}"},
      {"image-set(", ""},
      {"a,image-set(", "a,"},
      // Not a function call in CSS, and no other name ends the same way.
      {"a{b:image-set ('p.png')}", "a{b:image-set ('p.png')}"},
      {"a{b:imageset('p.png')}", "a{b:imageset('p.png')}"},
      {"a{b:image-set-x('p.png')}", "a{b:image-set-x('p.png')}"},
  };
  expect_table(SvgFilter{}, cases);
}

// Chunks are read in blocks of 16: a backslash or "@import" drops its own
// chunk wherever it falls in a block, and never the chunk before it, even
// when that chunk ends in the same block.
TEST(SanitizeStyle, MarksCountOnlyInTheirOwnChunk) {
  for (std::size_t offset = 0; offset < 40; ++offset) {
    const std::string pad(offset, 'a');
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "\\b;c:d"), "c:d") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "@import x;c:d"), "c:d") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + ";\\b;c:d"), pad + ";c:d") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "{@import x}" + pad), pad + "{}" + pad) << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "@x;url(" + pad + ")"), pad + "@x;url(" + pad + ")") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + ";image-set(x)"), pad + ";x)") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "b;Image-Set(x)"), pad + "b;x)") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "u;rl(x y)"), pad + "u;rl(x y)") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "(a\\b;c"), pad + "(c") << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + "{b:URL(x y)}"), pad + "{b:URL(x%20y)}") << "offset " << offset;
    // References on either side of a mark, and after a dropped image-set(.
    EXPECT_EQ(sanitized(SvgFilter{}, pad + ";url(x);c@d;url(y);" + pad + "@e,url(z)"),
              pad + ";url(x);c@d;url(y);" + pad + "@e,url(z)")
        << "offset " << offset;
    EXPECT_EQ(sanitized(SvgFilter{}, pad + ";url(x);c\\d;url(y);image-set(" + pad + ",url(z)"),
              pad + ";url(x);url(y);" + pad + ",url(z)")
        << "offset " << offset;
  }
}

// An answer's last bytes are tested together with the output before it: a
// breaker there never counts, one in the answer always does.
TEST(SanitizeStyle, BreakersCountOnlyInTheAnswer) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t length = 0; length < 20; ++length) {
      const std::string pad = "a'" + std::string(before, 'a') + ":url(";
      const std::string fragment = "#" + std::string(length, 'b');
      EXPECT_EQ(sanitized(SvgFilter{}, pad + fragment + ")"), pad + fragment + ")") << before << " " << length;
      EXPECT_EQ(sanitized(SvgFilter{}, pad + fragment + "'c)"), pad + "#)") << before << " " << length;
      EXPECT_EQ(sanitized(SvgFilter{}, pad + "#'" + fragment + ")"), pad + "#)") << before << " " << length;
    }
  }
}

TEST(SanitizeStyle, AppendsToOutput) {
  std::string out = "kept;";
  sanitize_style(SvgFilter{}, "a\\b;fill:red", out);
  EXPECT_EQ(out, "kept;fill:red");
}

TEST(SanitizeStyle, KeptReferences) {
  const StyleCase cases[] = {
      {"fill:url(#g)", "fill:url(#g)"},
      {"fill:URL(#g)", "fill:URL(#g)"},
      {"fill:url('a b.png')", "fill:url(a%20b.png)"},
      {"url( ' x.png ' )", "url(x.png)"},
      // White space beyond ASCII is trimmed too; DEL is no white space.
      {"url(\xC2\xA0x.png\xE3\x80\x80)", "url(x.png)"},
      {"url(\xE2\x80\xA8\"x.png\"\xC2\x85)", "url(x.png)"},
      {"url(x.png\x7F)", "url(x.png%7F)"},
      {"url(javascript:alert(1))", "url(1))"},
      {"url()", "url()"},
      {"url('')", "url()"},
      {"url(a\\b.png)", "url(a/b.png)"},
      {"url(#a) red", "url(#a) red"},
      {"url(https://tracker.example/x.png)", "url(/x.png)"},
      // Quotes and apostrophes in any mix, White_Space beyond ASCII.
      {"url(\"'#a'\")", "url(#a)"},
      {"url(\u00a0 \"#a\" \u3000)", "url(#a)"},
      {"a{fill:url(#a);stroke:url(#b)}", "a{fill:url(#a);stroke:url(#b)}"},
      {"url(a(b)c)", "url(b)c)"},
      {"a{b:image-set(url(p.png) 1x)}", "a{url(p.png) 1x)}"},
      // The policy's answer still holds a backslash or an apostrophe.
      {"url(#a\\b)", "url(#)"},
      {"url(x.png?a'b)", "url(x.png?a%27b)"},
      {"url(data:image/png;base64,AAAA)", "url(#)"},
  };
  expect_table(SvgFilter{}, cases);
}

TEST(SanitizeStyle, DataUrlsFollowTheAllowlist) {
  SvgFilter filter;
  filter.set_data_url_hook(
      std::make_unique<MimeAllowlistHook>(DataUrlMimeAllowlist{{"image", {"png"}}}));
  const StyleCase cases[] = {
      {"url(data:image/png;base64,AAAA)", "url(data:image/png;base64,AAAA)"},
      {"url('data:image/png;base64,AAAA')", "url(data:image/png;base64,AAAA)"},
      {"url(data:image/jpeg;base64,AAAA)", "url(#)"},
      // Allowed type, but the kept text could break out of url(...).
      {"url(data:image/png,ab)", "url(data:image/png,ab)"},
      {"url('data:image/png,a b')", "url(#)"},
      {"url(data:image/png,a\"b)", "url(#)"},
      {"url(data:image/png,a'b)", "url(#)"},
  };
  expect_table(filter, cases);
}

// Records the body of every data: URL it is asked about.
class RecordingHook final : public DataUrlHook {
 public:
  explicit RecordingHook(std::vector<std::string>& seen) : seen_(seen) {}
  DataUrlVerdict decide(const url::DataUrlView& data_url) const override {
    seen_.push_back(data_url.body());
    return DataUrlVerdict::Keep;
  }

 private:
  std::vector<std::string>& seen_;
};

TEST(SanitizeStyle, EachCompletedReferenceIsAskedForOnceInOrder) {
  std::vector<std::string> seen;
  SvgFilter filter;
  filter.set_data_url_hook(std::make_unique<RecordingHook>(seen));
  // The third reference is never completed, and the escaped one is never read.
  EXPECT_EQ(sanitized(filter, "a{b:url(data:,1)}c{d:url(data:,2);e:\\url(data:,x);f:url(data:,3"),
            "a{b:url(data:,1)}c{d:url(data:,2);data:,x);f:url()");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace svg_sift::filter
