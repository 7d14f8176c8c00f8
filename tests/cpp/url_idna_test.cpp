// Domain to ASCII through the host parser, against the web-platform-tests
// toascii.json and IdnaTestV2.json, plus Punycode and NFC spot checks.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "url/idna.hpp"
#include "url/url.hpp"
#include "wpt_json.hpp"

namespace svg_sift::url {
namespace {

using svg_sift::testing::ExactCopy;
using svg_sift::testing::load_wpt_json;

// Inputs known to fail, with the reason. Empty: all pass.
const std::map<std::string, std::string> kExpectedFailures = {};

// What the WPT harness checks: "https://<input>/x" parses to host `output`
// (or fails when `output` is null).
std::string check_host(const std::string& host_text, const nlohmann::json& output) {
  const std::string url_text = "https://" + host_text + "/x";
  const ExactCopy copy(url_text);
  const Result<Url> parsed = parse_url(copy.view());
  if (output.is_null()) return parsed.ok() ? "parsed as " + std::string(parsed->href()) + ", want failure" : "";
  const std::string want = output;
  if (!parsed.ok()) return "failed, want " + want;
  if (parsed->host() != want) return "host " + std::string(parsed->host()) + ", want " + want;
  if (parsed->path() != "/x" || parsed->href() != "https://" + want + "/x") {
    return "href " + std::string(parsed->href());
  }
  return "";
}

void run(const char* file, bool encode_host_ending_code_points) {
  int passed = 0, expected_failures = 0;
  for (const nlohmann::json& test : load_wpt_json(file)) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // an empty host cannot be tried through the URL parser
    std::string host_text;
    for (char c : input) {
      // The IDNA vectors hold code points that end a host; the harness escapes them.
      static constexpr std::string_view kEnders = ":/?#\\";
      if (encode_host_ending_code_points && kEnders.find(c) != std::string_view::npos) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        host_text += '%';
        host_text += kHex[static_cast<unsigned char>(c) >> 4];
        host_text += kHex[c & 15];
      } else {
        host_text += c;
      }
    }
    const std::string problem = check_host(host_text, test["output"]);
    if (kExpectedFailures.contains(input)) {
      EXPECT_FALSE(problem.empty()) << "listed as failing but passes: " << input;
      ++expected_failures;
    } else {
      EXPECT_TRUE(problem.empty()) << input << " (" << test.value("comment", "") << "): " << problem;
      if (problem.empty()) ++passed;
    }
  }
  std::cout << file << ": " << passed << " passed, " << expected_failures << " expected failures\n";
}

TEST(Idna, ToAsciiJson) { run("url/toascii.json", false); }

TEST(Idna, IdnaTestV2Json) { run("url/IdnaTestV2.json", true); }

TEST(Idna, PunycodeRoundTrip) {
  // RFC 3492, section 7.1, sample (A) Arabic (Egyptian), and a mixed label.
  const std::u32string arabic =
      U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F";
  EXPECT_EQ(punycode_encode(arabic), "egbpdaj6bu4bxfgehfvwxn");
  EXPECT_EQ(punycode_decode("egbpdaj6bu4bxfgehfvwxn"), arabic);
  // Samples (B), (C), (I), (L) and (M): repeated code points, basic code points among them.
  const std::pair<std::u32string, std::string> samples[] = {
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
      {U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433\u043E"
       U"\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
       "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
  };
  for (const auto& [unicode, ascii] : samples) {
    EXPECT_EQ(punycode_encode(unicode), ascii);
    EXPECT_EQ(punycode_decode(ascii), unicode);
  }
  EXPECT_EQ(punycode_encode(U"b\u00FCcher"), "bcher-kva");
  EXPECT_EQ(punycode_decode("bcher-kva"), U"b\u00FCcher");
  EXPECT_EQ(punycode_decode("a"), U"\u0080");               // valid Punycode; UTS #46 refuses it later
  EXPECT_FALSE(punycode_decode("9").has_value());            // a variable-length integer that never ends
  EXPECT_FALSE(punycode_decode("a!").has_value());           // not a base-36 digit
  EXPECT_FALSE(punycode_decode("99999999999").has_value());  // overflow
}

// Labels long enough that an encoder walking the label once per distinct code
// point, or a decoder inserting into the middle of its output, would show.
TEST(Idna, PunycodeRoundTripsLongLabels) {
  std::u32string label;
  for (char32_t i = 0; i < 20000; ++i) {
    label += i % 7 == 0 ? U'a' + i % 26 : 0x4E00 + (i * 7919) % 5000;
    if (i % 3 == 0) label += 0x10000 + i;
  }
  const std::optional<std::string> encoded = punycode_encode(label);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(punycode_decode(*encoded), label);
}

TEST(Idna, NormalizationFormC) {
  EXPECT_EQ(to_nfc(U"e\u0301"), U"\u00E9");
  EXPECT_EQ(to_nfc(U"\u1100\u1161\u11A8"), U"\uAC01");                  // Hangul L V T
  EXPECT_EQ(to_nfc(U"a\u0323\u0302"), U"\u1EAD");                        // composes past a lower class
  EXPECT_EQ(to_nfc(U"a\u0302\u0323"), U"\u1EAD");                        // after reordering
  EXPECT_EQ(to_nfc(U"\u212B"), U"\u00C5");                               // singleton decomposition
  EXPECT_EQ(to_nfc(U"\u0344"), U"\u0308\u0301");                         // excluded from composition
  // Canonical ordering is stable: marks of one class keep their order.
  EXPECT_EQ(to_nfc(U"x\u0301\u0316\u0302"), U"x\u0316\u0301\u0302");
  EXPECT_EQ(to_nfc(U"x\u0302\u0316\u0301"), U"x\u0316\u0302\u0301");
  // A long run in descending class: all of class 220 move before class 230,
  // after which the first U+0301 composes with the starter.
  const std::size_t n = 50000;
  const std::u32string run = U"a" + std::u32string(n, U'\u0301') + std::u32string(n, U'\u0316');
  EXPECT_EQ(to_nfc(run), U"\u00E1" + std::u32string(n, U'\u0316') + std::u32string(n - 1, U'\u0301'));
}

TEST(Idna, AsciiHostsSkipTheTables) {
  // Plain ASCII hosts are only lowercased; even an invalid xn-- label passes.
  const Result<Url> u = parse_url("https://XN--A.Example/");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->host(), "xn--a.example");
}

}  // namespace
}  // namespace svg_sift::url
