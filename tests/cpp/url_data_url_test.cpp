// The data: URL processor, forgiving-base64 and the MIME type parser against
// the web-platform-tests vectors.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "url/data_url.hpp"
#include "url/mime.hpp"
#include "url/url.hpp"
#include "wpt_json.hpp"

namespace svg_sift::url {
namespace {

using svg_sift::testing::ExactCopy;
using svg_sift::testing::load_wpt_json;

// Inputs known to fail, with the reason, per data file. Empty: all pass.
const std::map<std::string, std::string> kExpectedFailures = {};

std::string bytes_of(const nlohmann::json& array) {
  std::string bytes;
  for (const auto& b : array) bytes += static_cast<char>(b.get<int>());
  return bytes;
}

void report(const char* file, int passed, int expected_failures) {
  std::cout << file << ": " << passed << " passed, " << expected_failures << " expected failures\n";
}

// Checks one case; `problem` is empty when the answer is right.
void tally(const std::string& input, const std::string& problem, int& passed, int& expected_failures) {
  if (kExpectedFailures.contains(input)) {
    EXPECT_FALSE(problem.empty()) << "listed as failing but passes: " << input;
    ++expected_failures;
  } else {
    EXPECT_TRUE(problem.empty()) << input << ": " << problem;
    if (problem.empty()) ++passed;
  }
}

TEST(DataUrl, DataUrlsJson) {
  int passed = 0, expected_failures = 0;
  for (const nlohmann::json& test : load_wpt_json("fetch/data-urls.json")) {
    const std::string input = test[0];
    const ExactCopy copy(input);
    const auto result = process_data_url(copy.view());
    std::string problem;
    if (test[1].is_null()) {
      if (result) problem = "processed as " + result->mime_type.serialize() + ", want failure";
    } else if (!result) {
      problem = "failed";
    } else if (result->mime_type.serialize() != test[1].get<std::string>()) {
      problem = "MIME type " + result->mime_type.serialize();
    } else if (result->body != bytes_of(test[2])) {
      problem = "body differs";
    }
    tally(input, problem, passed, expected_failures);
  }
  report("data-urls.json", passed, expected_failures);
}

TEST(DataUrl, Base64Json) {
  int passed = 0, expected_failures = 0;
  for (const nlohmann::json& test : load_wpt_json("fetch/base64.json")) {
    const std::string input = test[0];
    // Decoded directly, and through a data: URL as the vectors were meant to be used.
    const ExactCopy copy(input);
    const auto decoded = forgiving_base64_decode(copy.view());
    const std::string url_text = "data:;base64," + input;
    const ExactCopy url_copy(url_text);
    const auto via_url = process_data_url(url_copy.view());
    std::string problem;
    if (test[1].is_null()) {
      if (decoded) problem = "decoded, want failure";
      if (via_url) problem += " data: URL processed, want failure";
    } else {
      const std::string want = bytes_of(test[1]);
      if (!decoded || *decoded != want) problem = "decode differs";
      if (!via_url || via_url->body != want) problem += " data: URL body differs";
    }
    tally(input, problem, passed, expected_failures);
  }
  report("base64.json", passed, expected_failures);
}

// The view answers as the full processor, the general path: the same
// failures, the same type, subtype and record, the same body.
void expect_view_agrees(const std::string& input) {
  const std::optional<DataUrl> full = process_data_url(input);
  const Result<Url> parsed = parse_url(input);
  if (!parsed || parsed->scheme() != "data") {
    EXPECT_FALSE(full.has_value()) << input;
    return;
  }
  const std::string serialized(parsed->href_without_fragment());
  const ExactCopy copy(serialized);
  const DataUrlView view(copy.view());
  ASSERT_EQ(view.processed(), full.has_value()) << input;
  if (!full) return;
  EXPECT_EQ(view.type(), full->mime_type.type) << input;
  EXPECT_EQ(view.subtype(), full->mime_type.subtype) << input;
  EXPECT_EQ(view.mime_type().serialize(), full->mime_type.serialize()) << input;
  EXPECT_EQ(view.body(), full->body) << input;
}

// On every data: URL of both vector files, and on headers of every shape.
TEST(DataUrl, ViewAgreesWithTheFullProcessor) {
  std::vector<std::string> inputs;
  for (const nlohmann::json& test : load_wpt_json("fetch/data-urls.json")) inputs.push_back(test[0]);
  for (const nlohmann::json& test : load_wpt_json("fetch/base64.json")) {
    const std::string body = test[0];
    inputs.push_back("data:;base64," + body);
    // Percent-escaped alphabet bytes, padding and whitespace count as the bytes they stand for.
    std::string escaped;
    for (const char c : body) escaped += c == '=' ? "%3D" : c == 'A' ? "%41" : c == ' ' ? "%20" : std::string(1, c);
    inputs.push_back("data:;base64," + escaped);
  }
  for (const char* extra : {"data:;base64,%", "data:;base64,ab%3", "data:;base64,%zzab", "data:;base64,ab%3d%3D",
                            "data:;base64,ab=%3D=", "data:;base64,abc=%0A", "data:;base64,%C3%A9abc"}) {
    inputs.emplace_back(extra);
  }
  // Bare headers in lower case, with capitals, with parameters or spaces, and
  // ones that are no MIME type at all.
  for (const char* header : {"image/png", "IMAGE/Png", "image/SVG+XML", "text/plain", "image/png;a=b", "image/png ",
                             " image/png", "image/", "/png", "image", "image/png/x", "im@ge/png", "image/p\xC3\xA9ng",
                             ";charset=x", "", "a/b;base64", "A/B ;BASE64"}) {
    for (const char* body : {",x", ";base64,AAAA", ";base64,A", ",%41"}) {
      inputs.push_back(std::string("data:") + header + body);
    }
  }
  for (const std::string& input : inputs) expect_view_agrees(input);
  // An escape cut short by the end of the URL is no escape, whatever follows in memory.
  const std::string_view cut = std::string_view("data:;base64,abc%41").substr(0, 18);
  EXPECT_FALSE(DataUrlView(cut).processed());
}

// The same agreement on long bodies, with one odd byte at every position, so
// that whole blocks of alphabet bytes are taken at once before the odd byte.
TEST(DataUrl, ViewAgreesOnLongBodies) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const char* const odd_bytes[] = {"=", "==", "===", " ", "%41", "%3D", "%", "-", "_", ".", ":", "@", "[", "`", "{",
                                   "\x7F", "%80", "*", ",", "%2B"};
  for (std::size_t at = 0; at <= 48; ++at) {
    for (const char* odd : odd_bytes) {
      for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17}}) {
        expect_view_agrees("data:image/png;base64," + alphabet.substr(0, at) + odd + alphabet.substr(at, tail));
      }
    }
  }
}

void run_mime_file(const char* file) {
  int passed = 0, expected_failures = 0;
  for (const nlohmann::json& test : load_wpt_json(file)) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    const ExactCopy copy(input);
    const auto parsed = parse_mime_type(copy.view());
    std::string problem;
    if (test["output"].is_null()) {
      if (parsed) problem = "parsed as " + parsed->serialize() + ", want failure";
    } else if (!parsed) {
      problem = "failed";
    } else if (parsed->serialize() != test["output"].get<std::string>()) {
      problem = "serialized as " + parsed->serialize();
    }
    tally(input, problem, passed, expected_failures);
  }
  report(file, passed, expected_failures);
}

TEST(MimeType, MimeTypesJson) { run_mime_file("mimesniff/mime-types.json"); }

TEST(MimeType, GeneratedMimeTypesJson) { run_mime_file("mimesniff/generated-mime-types.json"); }

TEST(MimeType, RecordFieldsAreLowercaseAndOrdered) {
  const auto m = parse_mime_type(" Image/SVG+XML ; Charset=UTF-8; a=\"q\\\"x\" ;charset=dup");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->type, "image");
  EXPECT_EQ(m->subtype, "svg+xml");
  ASSERT_EQ(m->parameters.size(), 2u);
  EXPECT_EQ(m->parameters[0], (std::pair<std::string, std::string>{"charset", "UTF-8"}));
  EXPECT_EQ(m->parameters[1], (std::pair<std::string, std::string>{"a", "q\"x"}));
}

// Many parameters, each name seen once, then each again in other case and in
// non-ASCII company: the first value of each name stays, in its place.
TEST(MimeType, ManyParametersKeepTheFirstOfEachName) {
  constexpr int kCount = 5000;
  for (const std::string_view tail : {"", ";\u00E9=x"}) {
    std::string input = "image/png";
    for (int i = 0; i < kCount; ++i) input += ";p" + std::to_string(i) + "=" + std::to_string(i);
    for (int i = kCount - 1; i >= 0; --i) input += ";P" + std::to_string(i) + "=again";
    input += tail;
    const auto m = parse_mime_type(input);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->parameters.size(), std::size_t{kCount});
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(m->parameters[i].first, "p" + std::to_string(i));
      EXPECT_EQ(m->parameters[i].second, std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace svg_sift::url
