// The reference policy's shortcuts held to its URL parser, the general path:
// on every input of the URL conformance data, on references from real
// documents, and on generated shapes near each shortcut's borders, every
// shortcut that takes a reference must answer as the parser's way does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/policies.hpp"
#include "filter/reference_shortcuts.hpp"
#include "filter/svg_filter.hpp"
#include "url/data_url.hpp"
#include "url/url.hpp"
#include "wpt_json.hpp"

namespace svg_sift::filter {
namespace {

using svg_sift::testing::ExactCopy;

// Records every data: URL it is shown, as MIME type and body.
class LoggingHook final : public DataUrlHook {
 public:
  explicit LoggingHook(std::vector<std::string>& log) : log_(log) {}
  DataUrlVerdict decide(const url::DataUrlView& data_url) const override {
    log_.push_back(data_url.mime_type().serialize() + "|" + data_url.body());
    return DataUrlVerdict::Keep;
  }

 private:
  std::vector<std::string>& log_;
};

std::unique_ptr<DataUrlHook> allowlist(DataUrlMimeAllowlist entries) {
  return std::make_unique<MimeAllowlistHook>(std::move(entries));
}

// What the data: URL processor makes of a serialization: failure, or the
// MIME type and body.
std::string processed(std::string_view serialized_without_fragment) {
  const url::DataUrlView view(serialized_without_fragment);
  return view.processed() ? view.mime_type().serialize() + "|" + view.body() : "<fails>";
}

// Each shortcut on its own, against the parser's way (sanitize_reference_by_parser
// or the URL parser itself); then the whole entry, whose answer and whose
// calls of the hook must be the parser's way's.
void expect_shortcuts_agree(std::string_view text) {
  const ExactCopy copy(text);
  const std::string_view reference = copy.view();
  const SvgFilter without_hook;
  std::string parser;
  const bool kept_by_parser = sanitize_reference_by_parser(without_hook, reference, parser);

  std::string shortcut = "kept";
  if (append_plain_reference(reference, shortcut)) {
    EXPECT_TRUE(kept_by_parser) << "plain reference: " << text;
    EXPECT_EQ(shortcut, "kept" + parser) << "plain reference: " << text;
  } else {
    EXPECT_EQ(shortcut, "kept") << "declined but wrote: " << text;
  }
  shortcut = "kept";
  if (append_plain_absolute_reference(reference, shortcut)) {
    EXPECT_TRUE(kept_by_parser) << "plain absolute reference: " << text;
    EXPECT_EQ(shortcut, "kept" + parser) << "plain absolute reference: " << text;
  } else {
    EXPECT_EQ(shortcut, "kept") << "declined but wrote: " << text;
  }

  const url::Result<url::Url> parsed = url::parse_url(reference, nullptr);
  const bool data_scheme = parsed && parsed->scheme() == "data";
  // Every data: URL is seen, and what is seen is one the parser's way drops
  // without a hook (a data: URL, or one the parser refuses).
  if (has_data_scheme(reference)) {
    EXPECT_FALSE(kept_by_parser) << "data scheme: " << text;
    EXPECT_TRUE(data_scheme || !parsed) << "data scheme: " << text;
  } else {
    EXPECT_FALSE(data_scheme) << "data scheme: " << text;
  }
  if (const std::optional<std::string_view> without_fragment = data_url_without_parser(reference)) {
    ASSERT_TRUE(data_scheme) << "data: URL without the parser: " << text;
    EXPECT_EQ(processed(*without_fragment), processed(parsed->href_without_fragment()))
        << "data: URL without the parser: " << text;
  }

  std::vector<std::string> shortcut_log;
  std::vector<std::string> parser_log;
  SvgFilter shortcut_filter;
  SvgFilter parser_filter;
  shortcut_filter.set_data_url_hook(std::make_unique<LoggingHook>(shortcut_log));
  parser_filter.set_data_url_hook(std::make_unique<LoggingHook>(parser_log));
  SvgFilter allowing;
  allowing.set_data_url_hook(allowlist({{"image", {"png"}}, {"text", {"plain"}}}));
  using Filters = std::pair<const SvgFilter*, const SvgFilter*>;
  for (const auto& [with_shortcuts, by_parser] : {Filters{&without_hook, &without_hook},
                                                  Filters{&shortcut_filter, &parser_filter},
                                                  Filters{&allowing, &allowing}}) {
    std::string a = "kept";
    std::string b = "kept";
    EXPECT_EQ(sanitize_reference(*with_shortcuts, reference, a), sanitize_reference_by_parser(*by_parser, reference, b))
        << "reference: " << text;
    EXPECT_EQ(a, b) << "reference: " << text;
  }
  EXPECT_EQ(shortcut_log, parser_log) << "reference: " << text;
}

// Each reference as it stands and with a fragment added, empty or holding "(".
void expect_all_agree(const std::vector<std::string>& references) {
  for (const std::string& reference : references) {
    for (const char* suffix : {"", "#", "#f(x)"}) expect_shortcuts_agree(reference + suffix);
  }
}

TEST(ReferenceShortcuts, AgreeOnTheUrlConformanceData) {
  std::vector<std::string> references;
  for (const nlohmann::json& c : svg_sift::testing::load_wpt_json("url/urltestdata.json")) {
    if (c.is_object()) references.push_back(c.at("input").get<std::string>());
  }
  for (const nlohmann::json& c : svg_sift::testing::load_wpt_json("fetch/data-urls.json")) {
    references.push_back(c.at(0).get<std::string>());
  }
  expect_all_agree(references);
}

TEST(ReferenceShortcuts, AgreeOnReferencesFromRealDocuments) {
  std::vector<std::string> references;
  for (const nlohmann::json& c : svg_sift::testing::load_wpt_json("references/corpus.json")) {
    references.push_back(c.get<std::string>());
  }
  ASSERT_GT(references.size(), 100u);
  expect_all_agree(references);
}

TEST(ReferenceShortcuts, AgreeOnShapesNearTheirBorders) {
  std::vector<std::string> references = {
      "#", "#a", "#a(b)c", "#a((", "#a b", "#a\tb", "#a<b", "#a\"b", "#a`b", "#a'b", "#a\\b", "#%41",
      "#\xC3\xBC", "##", "#?x", "#a:b", "#/", "#)", " #a", "#a ", "a", "a/b", "a//b", "a/", "_x",
      "~x", "-x", ".", "..", "./a", "../a", "a/.", "a/..", "a/./b", "a/../b", "a/.../b", "a..b",
      "...", ".a", "a.", "/a", "//a", "a:b", "a/b:c", "a?b", "a\\b", "a%2e", "a%2e%2e/b", "a(b",
      "a)b", "a b", "A/B.SVG", "0", "9a", "__relpath_prefix__/x", "a/__relpath_prefix__/x",
      "data:x", "DaTa:,x", " data:,x", "da\tta:,x", "\x01" "data:,x", "d\nata:,x", "data\r:,x", "dat:,x",
      "javascript:x", "c:x", "C:/x", "file:x",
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
  // data: URLs simple enough to skip the URL parser, and their near misses.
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
      "data:IMAGE/Png", "data:image/PNG;base64", "data:Text/Plain;a=b",
      // A "?" starts the query, which escapes more than the path does.
      "data:text/plain;a=?\"b\"", "data:text/plain;a=b ?c",
  };
  // After "data:/" the path drops dot segments, and with them the comma here.
  for (const char* odd : {"data:", "data:x", "data:#,x", "data:,", " data:,x", "data:,x ", "data:/,a/../b"}) {
    references.emplace_back(odd);
  }
  for (const std::string& header : headers) {
    for (const std::string& body : bodies) references.push_back(header + "," + body);
  }
  expect_all_agree(references);
}

// Whether the reader would call `value` plain (XmlAttribute::plain):
// printable ASCII, spaces and tabs, none of & < > " '.
bool is_plain_value(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b > 0x7E || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  }
  return true;
}

// Whenever the url(#name) shortcut takes a CSS value, the style filter gives
// the value back unchanged: on every reference above and from real documents
// inside url(...), and on fragments holding each byte value in turn. Its
// variant for plain values answers as it does on every plain one.
TEST(ReferenceShortcuts, PlainFragmentUrlAgreesWithTheStyleFilter) {
  std::vector<std::string> values = {"url(#)", "url(#a", "url(#a) ", " url(#a)", "URL(#a)", "url( #a)", "url(#a )",
                                     "url(#a)x", "url(#a))", "url(##)", "url(#a)url(#b)", "url(#a);", "url(a)",
                                     "url(#a#b)", "url(#a@import)", "url(#a;b{c})", "url(#\\61)", "url(#a/*b*/)"};
  for (const nlohmann::json& c : svg_sift::testing::load_wpt_json("references/corpus.json")) {
    values.push_back("url(" + c.get<std::string>() + ")");
  }
  // Names long enough to be read in blocks of 16, clean or with one byte the
  // shortcut refuses before, in and after each block.
  for (std::size_t length = 0; length <= 40; ++length) {
    values.push_back("url(#" + std::string(length, 'a') + ")");
    for (const char* special : {"(", ")", " ", "\t", "\"", "'", "\\", "<", "`", "\x7F", "\xC3\xBC"}) {
      values.push_back("url(#" + std::string(length, 'a') + special + std::string(40 - length, 'b') + ")");
      values.push_back("url(#" + std::string(length, 'a') + special + ")");
    }
  }
  for (int byte = 1; byte < 256; ++byte) {
    const std::string c(1, static_cast<char>(byte));
    for (const std::string& fragment : {c, "a" + c, c + "b", "abc" + c + "def"}) {
      values.push_back("url(#" + fragment + ")");
    }
  }
  const SvgFilter filter;
  std::size_t taken = 0;
  std::size_t plain = 0;
  for (const std::string& value : values) {
    // The shortcut for plain values answers as the general one on them.
    if (is_plain_value(value)) {
      ++plain;
      EXPECT_EQ(is_plain_fragment_url_in_plain_value(value), is_plain_fragment_url(value)) << value;
    }
    if (!is_plain_fragment_url(value)) continue;
    ++taken;
    std::string out;
    sanitize_style(filter, ExactCopy(value).view(), out);
    EXPECT_EQ(out, value);
  }
  EXPECT_GT(taken, 100u);
  EXPECT_GT(plain, 1000u);
}

}  // namespace
}  // namespace svg_sift::filter
