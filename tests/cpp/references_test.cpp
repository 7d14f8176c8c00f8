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

// The allowlist answers from the header as written exactly as it answers
// from the processed record, whatever the case on either side.
TEST(SanitizeReference, AllowlistDecidesByEssenceAsByRecord) {
  const MimeAllowlistHook hook(DataUrlMimeAllowlist{{"image", {"png", "svg+xml", "PNG"}}, {"Text", {"plain"}}});
  const std::string urls[] = {
      "data:image/png,x", "data:IMAGE/Png;base64,AAAA", "data:image/pngx,x", "data:image/pn,x",
      "data:imag/png,x", "data:image/svg+xml,x", "data:image/SVG+XML;base64,", "data:text/plain,x",
      "data:TEXT/PLAIN,x", "data:image/png;base64,A", "data:image/png;a=b,x", "data:,x", "data: image/png,x",
  };
  for (const std::string& serialized : urls) {
    const std::optional<url::MimeTypeEssence> essence = url::process_bare_data_url_essence(serialized);
    const std::optional<url::DataUrl> record = url::process_data_url_serialized(serialized);
    if (!essence) continue;
    ASSERT_TRUE(record.has_value()) << serialized;
    EXPECT_EQ(hook.decide_by_essence(*essence), hook.decide(*record)) << serialized;
  }
  EXPECT_FALSE(url::process_bare_data_url_essence("data:image/png;base64,A"));
  EXPECT_FALSE(url::process_bare_data_url_essence("data:image/png;a=b,x"));
  EXPECT_TRUE(url::process_bare_data_url_essence("data:IMAGE/Png;base64,AAAA"));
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
  DataUrlVerdict decide(const url::DataUrl& data_url) const override {
    ++calls;
    last = data_url;
    return DataUrlVerdict::Keep;
  }
  mutable int calls = 0;
  mutable url::DataUrl last;
};

TEST(SanitizeReference, HookSeesTheProcessedDataUrlOnce) {
  SvgFilter filter;
  auto hook = std::make_unique<RecordingHook>();
  const RecordingHook* seen = hook.get();
  filter.set_data_url_hook(std::move(hook));
  EXPECT_EQ(sanitize(filter, "data:Text/HTML;Charset=\"x\";base64,SGk=#frag"),
            "data:Text/HTML;Charset=\"x\";base64,SGk=#frag");
  EXPECT_EQ(seen->calls, 1);
  EXPECT_EQ(seen->last.mime_type.type, "text");
  EXPECT_EQ(seen->last.mime_type.subtype, "html");
  EXPECT_EQ(seen->last.mime_type.serialize(), "text/html;charset=x");
  EXPECT_EQ(seen->last.body, "Hi");
  EXPECT_EQ(sanitize(filter, "#x"), "#x");
  EXPECT_EQ(seen->calls, 1);
}

// The shortcuts for fragments and plain relative paths answer exactly as the
// parser does: on every input of the URL conformance data, on tricky shapes
// near the shortcuts' borders, and on each of these with a fragment added.
TEST(SanitizeReference, ShortcutsAnswerAsTheParser) {
  std::vector<std::string> references = {
      "#", "#a", "#a(b)c", "#a((", "#a b", "#a\tb", "#a<b", "#a\"b", "#a`b", "#a'b", "#a\\b", "#%41",
      "#\xC3\xBC", "##", "#?x", "#a:b", "#/", "#)", " #a", "#a ", "a", "a/b", "a//b", "a/", "_x",
      "~x", "-x", ".", "..", "./a", "../a", "a/.", "a/..", "a/./b", "a/../b", "a/.../b", "a..b",
      "...", ".a", "a.", "/a", "//a", "a:b", "a/b:c", "a?b", "a\\b", "a%2e", "a%2e%2e/b", "a(b",
      "a)b", "a b", "A/B.SVG", "0", "9a", "__relpath_prefix__/x", "a/__relpath_prefix__/x",
      "data:x", "DaTa:,x", " data:,x", "da\tta:,x", "javascript:x", "c:x", "C:/x", "file:x",
      // Absolute http(s) URLs: hosts that are or are not plain domains, and
      // paths the policy treats apart.
      "https://a.example/x.png", "http://a.example/x", "https://A.Example/X/Y.svg", "https://a/b",
      "https://a./b", "https://.a/b", "https://./b", "https://../b", "https://a../b", "https://a.b-c/d",
      "https://1.2.3.4/x", "https://a.1/x", "https://a.0x1/x", "https://a.09/x", "https://a.x1/x", "https://a.1x/x",
      "https://xn--a.example/x", "https://xn--ls8h.la/x", "https:///a/x", "https://a_b/x", "https://a%41/x",
      "https://a b/x", "https://a@b/x", "https://a:80/x", "https://a:/x", "https://[::1]/x", "https://a\\b/x",
      "https://a?b/x", "https://a#b/x", "https:/a/x", "https:a/x", "HTTPS://a/x", "https://\xC3\xA9/x",
      "https://a", "https://a/", "https://a/#x", "https://a//b", "https://a/./b", "https://a/b/..",
      "https://a/b/../c", "https://a/b:c", "https://a/b(c", "https://a/b?c", "https://a/b%2e/c",
      "https://a/__relpath_prefix__/x", "https://a/b/__relpath_prefix__/x", "https://a/b\\c", "https://a/b c",
      "https://a/b\tc", "https://a/b ", "http://a/b#c(d)", "wss://a/b", "ftp://a/b", "file://a/b", "httpx://a/b",
  };
  // Fragments long enough to be scanned in blocks of 16, with one byte that
  // stops the shortcut (or an escaped "(") before, in and after each block.
  for (const std::string_view special : {"(", ")", " ", "\t", "<", "\"", "`", "'", "\\", "\x7F", "\xC3\xBC", "%41", "#", ":"}) {
    for (const std::size_t offset : {0u, 14u, 15u, 16u, 17u, 31u, 32u, 40u}) {
      references.push_back("#" + std::string(offset, 'a') + std::string(special) + std::string(20, 'b'));
      references.push_back("p/q.svg#" + std::string(offset, 'a') + std::string(special));
    }
  }
  const nlohmann::json cases = svg_sift::testing::load_wpt_json("url/urltestdata.json");
  for (const nlohmann::json& c : cases) {
    if (c.is_object()) references.push_back(c.at("input").get<std::string>());
  }
  const std::size_t count = references.size();
  for (std::size_t i = 0; i < count; ++i) {
    references.push_back(references[i] + "#f(x)");
    references.push_back(references[i] + "#");
  }
  SvgFilter with_hook;
  with_hook.set_data_url_hook(allowlist({{"text", {"plain"}}}));
  const SvgFilter without_hook;
  for (const SvgFilter* filter : {static_cast<const SvgFilter*>(&with_hook), &without_hook}) {
    for (const std::string& reference : references) {
      const ExactCopy copy(reference);
      std::string shortcut = "kept";
      std::string parser = "kept";
      const bool kept_by_shortcut = sanitize_reference(*filter, copy.view(), shortcut);
      const bool kept_by_parser = sanitize_reference_by_parser(*filter, copy.view(), parser);
      EXPECT_EQ(kept_by_shortcut, kept_by_parser) << "reference: " << reference;
      EXPECT_EQ(shortcut, parser) << "reference: " << reference;
    }
  }
}

// Records every processed data: URL it is shown, as MIME type and body.
class LoggingHook final : public DataUrlHook {
 public:
  explicit LoggingHook(std::vector<std::string>& log) : log_(log) {}
  DataUrlVerdict decide(const url::DataUrl& data_url) const override {
    log_.push_back(data_url.mime_type.serialize() + "|" + data_url.body);
    return DataUrlVerdict::Keep;
  }

 private:
  std::vector<std::string>& log_;
};

// data: URLs simple enough to skip the URL parser answer, and show the hook,
// exactly what the parser's way gives; the rest take the parser's way.
TEST(SanitizeReference, DataUrlsWithoutTheParserAnswerAsWithIt) {
  const std::string bodies[] = {
      "", "iVBORw0K", "iVBO RW0K", "iVBORw0K ", "iV\tBO", "iV\nBO", "iV%41BO", "%4", "ab%3", "a?b", "ab==#frag",
      "ab#c,d", "AA?AA", "AAAA\x01", "A%0AAAA", "%20AAAA", "\xC3\xA9" "AAA", "a b", "a ?b", "a #b", "a\x01" "b",
      "a<b>\"c", "a?<b> c\"d", "a?b%3", "=", "ab=%3D", "AAAA#", "AAAA#\t", "AAAA# ",
  };
  const std::string headers[] = {
      "data:", "data:image/png;base64", "DATA:image/png;base64", "data:image/png ;base64", "data: image/png;base64",
      "data:image/png;base64 ", "data:image/png;bAsE64", "data:/image/png;base64", "data://x/", "data:image/png?x;base64",
      "data:image/png;base64?", "data:image/p\xC3\xA9ng;base64", "data:text/plain;charset=\"x\"", "data:text/plain",
      "data:image/png#;base64", "data:\x01image/png", "data:image/png%3Bbase64", "data:\timage/png",
      // A "?" starts the query, which escapes more than the path does.
      "data:text/plain;a=?\"b\"", "data:text/plain;a=b ?c",
  };
  // After "data:/" the path drops dot segments, and with them the comma here.
  std::vector<std::string> references = {"data:", "data:x", "data:#,x", "data:,", " data:,x", "data:,x ", "data:/,a/../b"};
  for (const std::string& header : headers) {
    for (const std::string& body : bodies) references.push_back(header + "," + body);
  }
  for (const bool logging : {true, false}) {
    std::vector<std::string> shortcut_log;
    std::vector<std::string> parser_log;
    SvgFilter shortcut_filter;
    SvgFilter parser_filter;
    if (logging) {
      shortcut_filter.set_data_url_hook(std::make_unique<LoggingHook>(shortcut_log));
      parser_filter.set_data_url_hook(std::make_unique<LoggingHook>(parser_log));
    } else {
      shortcut_filter.set_data_url_hook(allowlist({{"image", {"png"}}, {"text", {"plain"}}}));
      parser_filter.set_data_url_hook(allowlist({{"image", {"png"}}, {"text", {"plain"}}}));
    }
    for (const std::string& reference : references) {
      const ExactCopy copy(reference);
      std::string shortcut = "kept";
      std::string parser = "kept";
      EXPECT_EQ(sanitize_reference(shortcut_filter, copy.view(), shortcut),
                sanitize_reference_by_parser(parser_filter, copy.view(), parser))
          << "reference: " << reference;
      EXPECT_EQ(shortcut, parser) << "reference: " << reference;
      EXPECT_EQ(shortcut_log, parser_log) << "reference: " << reference;
    }
  }
}

}  // namespace
}  // namespace svg_sift::filter
