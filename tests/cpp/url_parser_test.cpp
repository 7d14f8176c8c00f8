// The URL parser against the web-platform-tests urltestdata.json, plus the
// behaviours the reference policy leans on.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "url/url.hpp"
#include "wpt_json.hpp"

namespace svg_sift::url {
namespace {

using svg_sift::testing::ExactCopy;
using svg_sift::testing::load_wpt_json;

// Cases of urltestdata.json this parser is known to get wrong, keyed by
// input and base, with the reason. Empty: every case passes.
const std::map<std::pair<std::string, std::string>, std::string> kExpectedFailures = {};

std::string search_of(const Url& u) {
  const auto q = u.query();
  return q && !q->empty() ? "?" + std::string(*q) : "";
}

std::string hash_of(const Url& u) {
  const auto f = u.fragment();
  return f && !f->empty() ? "#" + std::string(*f) : "";
}

// Compares every getter the data gives; answers the first mismatch, or "".
std::string mismatch(const Url& u, const nlohmann::json& expected) {
  const std::string hostname(u.host());
  const std::string port(u.port());
  const std::string host = port.empty() ? hostname : hostname + ":" + port;
  const std::pair<const char*, std::string> actual[] = {
      {"href", std::string(u.href())},
      {"protocol", std::string(u.scheme()) + ":"},
      {"username", std::string(u.username())},
      {"password", std::string(u.password())},
      {"host", host},
      {"hostname", hostname},
      {"port", port},
      {"pathname", std::string(u.path())},
      {"search", search_of(u)},
      {"hash", hash_of(u)},
  };
  for (const auto& [key, value] : actual) {
    if (expected.contains(key) && expected[key].get<std::string>() != value) {
      return std::string(key) + ": got \"" + value + "\", want \"" + expected[key].get<std::string>() + "\"";
    }
  }
  return "";
}

TEST(UrlParser, UrlTestData) {
  const nlohmann::json cases = load_wpt_json("url/urltestdata.json");
  // relativeTo marks inputs that fail alone but parse against a hierarchical
  // base; those with an http: scheme need a base of the same scheme.
  const Url https_base = parse_url("https://example.org/dir/file").value();
  const Url http_base = parse_url("http://example.org/dir/file").value();
  int passed = 0, expected_failures = 0;
  for (const nlohmann::json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    const std::string base_text = test["base"].is_null() ? "" : test["base"].get<std::string>();
    const auto key = std::make_pair(input, base_text);
    std::string problem;

    std::optional<Result<Url>> base;
    if (!test["base"].is_null()) {
      const ExactCopy base_copy(base_text);
      base.emplace(parse_url(base_copy.view()));
      if (!base->ok()) problem = "base does not parse";
    }
    if (problem.empty()) {
      const ExactCopy input_copy(input);
      const Result<Url> parsed = parse_url(input_copy.view(), base ? &base->value() : nullptr);
      if (test.value("failure", false)) {
        if (parsed.ok()) problem = "parsed as " + std::string(parsed->href()) + ", want failure";
        // relativeTo: the input does parse against a base without an opaque path.
        if (problem.empty() && test.contains("relativeTo") && !parse_url(input_copy.view(), &https_base).ok() &&
            !parse_url(input_copy.view(), &http_base).ok()) {
          problem = "fails against a non-opaque base too";
        }
      } else if (!parsed.ok()) {
        problem = "failed, want " + test["href"].get<std::string>();
      } else {
        problem = mismatch(parsed.value(), test);
      }
    }

    const auto known = kExpectedFailures.find(key);
    if (known != kExpectedFailures.end()) {
      EXPECT_FALSE(problem.empty()) << "listed as failing but passes: " << input << " against " << base_text;
      ++expected_failures;
    } else {
      EXPECT_TRUE(problem.empty()) << input << " against " << base_text << ": " << problem;
      if (problem.empty()) ++passed;
    }
  }
  std::cout << "urltestdata.json: " << passed << " passed, " << expected_failures << " expected failures\n";
}

TEST(UrlParser, ComponentsOfARelativeReference) {
  const Url base = parse_url("https://127.0.0.1/__relpath_prefix__/").value();
  const Result<Url> u = parse_url("images/a b.png?x=1#y", &base);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->href(), "https://127.0.0.1/__relpath_prefix__/images/a%20b.png?x=1#y");
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->path(), "/__relpath_prefix__/images/a%20b.png");
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "y");
}

TEST(UrlParser, EmptyQueryAndFragmentAreNotAbsent) {
  const Result<Url> u = parse_url("https://h/p?#");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->query(), "");
  EXPECT_EQ(u->fragment(), "");
  const Result<Url> v = parse_url("https://h/p");
  ASSERT_TRUE(v.ok());
  EXPECT_FALSE(v->query().has_value());
  EXPECT_FALSE(v->fragment().has_value());
}

TEST(UrlParser, ParseIntoAppendsAndLeavesOutputAloneOnFailure) {
  std::string out = "prefix";
  const auto ok = parse_url_into("HTTP://EXAMPLE.com:80/a/../b", nullptr, out);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(out, "prefixhttp://example.com/b");
  EXPECT_EQ(out.substr(6 + ok->path_start), "/b");
  const auto bad = parse_url_into("http://[::1/x", nullptr, out);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(out, "prefixhttp://example.com/b");
}

// An opaque path is copied in runs: the run must stop at every byte that needs
// an escape or ends the path, wherever it falls in a long path. The filler holds
// every printable ASCII byte that is copied unchanged.
TEST(UrlParser, OpaquePathRunsStopWhereTheyMust) {
  std::string filler;
  for (char c = '!'; c <= '~'; ++c) {
    if (c != '?' && c != '#') filler += c;
  }
  const std::pair<std::string, std::string> inserts[] = {
      {"\x01", "%01"}, {"\x1F", "%1F"}, {"\x7F", "%7F"}, {"\x80", "%80"}, {"\xC3\xA9", "%C3%A9"}, {"\xFF", "%FF"},
      {" ", " "},
  };
  for (std::size_t at = 0; at <= 40; ++at) {
    const std::string before = filler.substr(0, at);
    const std::string after = filler.substr(at, 40);
    for (const auto& [insert, written] : inserts) {
      const auto parsed = parse_url("data:" + before + insert + after);
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed->href(), "data:" + before + written + after) << at << " " << written;
    }
    // A space right before the fragment is escaped, so that it is not trimmed off.
    const auto with_fragment = parse_url("data:" + before + " #" + after);
    ASSERT_TRUE(with_fragment.ok());
    EXPECT_EQ(with_fragment->path(), before + "%20");
    EXPECT_TRUE(with_fragment->fragment().has_value()) << at;
  }
}

}  // namespace
}  // namespace svg_sift::url
