// The reference policy: every reference reduced to path, query and fragment,
// data: URLs kept only when the installed hook allows their MIME type.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "url/data_url.hpp"
#include "wpt_json.hpp"

namespace svg_sift::filter {
namespace {

using svg_sift::testing::ExactCopy;

std::optional<std::string> sanitize(const SvgFilter& filter, std::string_view reference) {
  const ExactCopy copy(reference);
  std::string out = "kept";
  if (!sanitize_reference(filter, copy.view(), out)) {
    EXPECT_EQ(out, "kept") << "a dropped reference must leave the output alone";
    return std::nullopt;
  }
  EXPECT_EQ(out.substr(0, 4), "kept") << "the answer must be appended";
  return out.substr(4);
}

struct Case {
  const char* reference;
  std::optional<std::string> answer;  // nullopt: drop
};

TEST(SanitizeReference, WithoutAllowlist) {
  const Case cases[] = {
      {"foo.png", "foo.png"},
      {"images/a.png?x=1#y", "images/a.png?x=1#y"},
      {"#grad", "#grad"},
      {"", ""},
      {"/abs/p.png", "/abs/p.png"},
      {"https://evil.example/img.png", "/img.png"},
      {"HTTPS://user:pw@evil.example:8443/img.png", "/img.png"},
      {"//evil.example/x", "/x"},
      {"ftp://evil.example/x", "/x"},
      {"https://evil.example", std::nullopt},
      {"/", std::nullopt},
      {"/#top", std::nullopt},
      {"..", std::nullopt},
      {"/?", "/?"},
      {"../x", "/x"},
      {"./a:b", "a%3ab"},
      {"a/b:c?d:e#f:g", "a/b%3ac?d:e#f:g"},
      {"x.png?a(b)#c(d)", "x.png?a%28b)#c%28d)"},
      {"/.//host/x", std::nullopt},
      // A non-special scheme keeps "\\" in its path; "/\\host" would read back as a host.
      {"c:/\\evil.example/x", std::nullopt},
      {"web+x:/\\evil.example", std::nullopt},
      // The rest of such an answer is reduced again, as a page would read it,
      // so that the answer is its own reduction.
      {"web+x:/a\\b", "/a/b"},
      {"web+x:/a\\..\\b?'", "/b?%27"},
      // A doubled prefix would be removed once per pass.
      {"x/..//__relpath_prefix__/y", std::nullopt},
      {"/__relpath_prefix__//__relpath_prefix__/y", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"x y.png", "x%20y.png"},
      {"\xC3\xBC.png", "%C3%BC.png"},
      {"http://[::1/x", std::nullopt},
      // Beyond the basic table: the prefix goes only once, and only at the start.
      {"__relpath_prefix__/x", "__relpath_prefix__/x"},
      {"/__relpath_prefix__/x", "x"},
      {"?q", "?q"},
      {"#", "#"},
      {"a\\b.png", "a/b.png"},
      {" \t#frag\n ", "#frag"},
      {"file:///etc/passwd", "/etc/passwd"},
      {"https://h/a:b(c)?(", "/a%3ab%28c)?%28"},
      {"https://exa mple.org/x", std::nullopt},
      {"data:image/png;base64,iVBORw0K", std::nullopt},
  };
  const SvgFilter filter;
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize(filter, c.reference), c.answer) << "reference: " << c.reference;
  }
}

std::unique_ptr<DataUrlHook> allowlist(DataUrlMimeAllowlist entries) {
  return std::make_unique<MimeAllowlistHook>(std::move(entries));
}

TEST(SanitizeReference, DataUrlsFollowTheAllowlist) {
  SvgFilter filter;
  filter.set_data_url_hook(allowlist({{"image", {"png"}}}));
  const Case cases[] = {
      {"data:image/png;base64,iVBORw0K", "data:image/png;base64,iVBORw0K"},
      {"DATA:Image/PNG;BASE64,iVBORw0K", "DATA:Image/PNG;BASE64,iVBORw0K"},
      {"data:image/png;charset=x;base64,AAAA", "data:image/png;charset=x;base64,AAAA"},
      {" data:image/png,%41 x#f(", " data:image/png,%41 x#f("},
      {"data:image/jpeg;base64,AAAA", std::nullopt},
      {"data:image/png", std::nullopt},
      {"data:image/png;base64,A", std::nullopt},  // forgiving-base64 fails, so the URL does
      {"data:,hello", std::nullopt},
      {"data:text/plain,hello", std::nullopt},
      // Ordinary references are unaffected by the hook.
      {"#grad", "#grad"},
      {"javascript:alert(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize(filter, c.reference), c.answer) << "reference: " << c.reference;
  }
}

TEST(SanitizeReference, DataUrlsDroppedWithoutMatchingEntry) {
  const char* const png = "data:image/png;base64,iVBORw0K";
  const SvgFilter no_hook;
  EXPECT_EQ(sanitize(no_hook, png), std::nullopt);

  const std::pair<const char*, DataUrlMimeAllowlist> refusing[] = {
      {"no entries", {}},
      {"type not a key", {{"text", {"plain"}}}},
      {"subtype not listed", {{"image", {"gif", "jpeg"}}}},
      {"empty list", {{"image", {}}}},
      {"capitalised type", {{"Image", {"png"}}}},
      {"capitalised subtype", {{"image", {"PNG"}}}},
  };
  for (const auto& [why, entries] : refusing) {
    SvgFilter filter;
    filter.set_data_url_hook(allowlist(entries));
    EXPECT_EQ(sanitize(filter, png), std::nullopt) << why;
  }
}

TEST(SanitizeReference, DataUrlWithoutTypeIsTextPlain) {
  SvgFilter filter;
  filter.set_data_url_hook(allowlist({{"text", {"plain"}}}));
  EXPECT_EQ(sanitize(filter, "data:,hello"), "data:,hello");
  EXPECT_EQ(sanitize(filter, "data:foo,hello"), "data:foo,hello");  // unparsable type: text/plain
}

// The hook is consulted exactly once per data: reference, with the processed URL.
class RecordingHook final : public DataUrlHook {
 public:
  DataUrlVerdict decide(const url::DataUrlView& data_url) const override {
    ++calls;
    type = data_url.type();
    subtype = data_url.subtype();
    mime_type = data_url.mime_type().serialize();
    body = data_url.body();
    return DataUrlVerdict::Keep;
  }
  mutable int calls = 0;
  mutable std::string type;
  mutable std::string subtype;
  mutable std::string mime_type;
  mutable std::string body;
};

TEST(SanitizeReference, HookSeesTheProcessedDataUrlOnce) {
  SvgFilter filter;
  auto hook = std::make_unique<RecordingHook>();
  const RecordingHook* seen = hook.get();
  filter.set_data_url_hook(std::move(hook));
  EXPECT_EQ(sanitize(filter, "data:Text/HTML;Charset=\"x\";base64,SGk=#frag"),
            "data:Text/HTML;Charset=\"x\";base64,SGk=#frag");
  EXPECT_EQ(seen->calls, 1);
  EXPECT_EQ(seen->type, "text");
  EXPECT_EQ(seen->subtype, "html");
  EXPECT_EQ(seen->mime_type, "text/html;charset=x");
  EXPECT_EQ(seen->body, "Hi");
  EXPECT_EQ(sanitize(filter, "#x"), "#x");
  EXPECT_EQ(seen->calls, 1);
}

}  // namespace
}  // namespace svg_sift::filter
