// The reader end to end through the filter: encodings, entities, and inputs
// built to cost time or memory (expansion bombs, deep nesting, many prefixes).
#include <gtest/gtest.h>

#include <string>

#include "common/limits.hpp"
#include "filter/svg_filter.hpp"
#include "linearity.hpp"

namespace svg_sift::filter {
namespace {

using svg_sift::testing::repeat;

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

struct Outcome {
  bool ok;
  std::string output;
  std::string_view message;
};

Outcome filter(std::string_view input) {
  std::string out;
  const FilterResult r = SvgFilter().filter_document(input, out);
  return {r.ok, out, r.ok ? std::string_view{} : r.error.message()};
}

std::string utf16le(std::string_view ascii_or_latin1) {
  std::string out = "\xFF\xFE";
  for (char c : ascii_or_latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

double seconds_for(std::string_view input, bool& ok) {
  return svg_sift::testing::cpu_seconds([&] { ok = filter(input).ok; });
}

TEST(ReaderThroughFilter, Encodings) {
  const std::string expected = std::string(kHead) +
                               "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g/>\n  <title>caf\xC3\xA9</title>\n</svg>";
  const std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g/><title>caf\xE9</title></svg>";
  // UTF-16 little-endian, then big-endian, with a declaration.
  EXPECT_EQ(filter(utf16le(doc)).output, expected);
  std::string be = "\xFE\xFF";
  for (char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + doc) {
    if (c == '\0') break;
    be += '\0';
    be += c;
  }
  EXPECT_EQ(filter(be).output, expected);
  EXPECT_EQ(filter("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc).output, expected);
  const Outcome ascii = filter("<?xml version=\"1.0\" encoding=\"us-ascii\"?>" + doc);
  EXPECT_FALSE(ascii.ok);
  EXPECT_EQ(ascii.message, "XML parsing error");
}

TEST(ReaderThroughFilter, EntitiesExpandToElements) {
  const Outcome out = filter(
      "<!DOCTYPE svg [<!ENTITY shapes \"<g><rect/></g>\"><!ENTITY t \"T\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\">&shapes;<title>&t;&amp;</title></svg>");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.output, std::string(kHead) +
                            "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g>\n    <rect/>\n  </g>\n"
                            "  <title>T&amp;</title>\n</svg>");
}

TEST(ReaderThroughFilter, BillionLaughsFailsFast) {
  std::string doc = "<!DOCTYPE svg [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"" + repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
  }
  doc += "]><svg xmlns=\"http://www.w3.org/2000/svg\">&l9;</svg>";
  bool ok = true;
  const double s = seconds_for(doc, ok);
  EXPECT_FALSE(ok);
  EXPECT_LT(s, 0.5);
}

TEST(ReaderThroughFilter, AmplificationGuard) {
  // One 64 Ki entity referenced from the document itself until expansion has
  // produced exactly 8 MiB: accepted. One more character: refused.
  const std::size_t count = limits::kMaxExpansionTotalChars / 65536;
  const std::string head = "<!DOCTYPE svg [<!ENTITY e \"" + std::string(65536, 'x') + "\"><!ENTITY f \"z\">]>";
  const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>";
  const std::string refs = repeat("&e;", count);
  const Outcome at = filter(head + open + refs + "</title></svg>");
  ASSERT_TRUE(at.ok);
  EXPECT_GT(at.output.size(), limits::kMaxExpansionTotalChars);
  bool ok = true;
  const double s = seconds_for(head + open + refs + "&f;</title></svg>", ok);
  EXPECT_FALSE(ok);
  EXPECT_LT(s, 2.0);
  // Ten thousand references to a megabyte fail long before ten gigabytes.
  const std::string bomb = "<!DOCTYPE svg [<!ENTITY e \"" + std::string(1 << 20, 'x') + "\">]>" + open +
                           repeat("&e;", 10000) + "</title></svg>";
  const double bomb_s = seconds_for(bomb, ok);
  EXPECT_FALSE(ok);
  EXPECT_LT(bomb_s, 5.0);
}

std::string nested(std::size_t depth) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + repeat("<g>", depth) + repeat("</g>", depth) + "</svg>";
}

std::string many_prefixes(std::size_t prefixes, std::size_t elements) {
  std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  for (std::size_t i = 0; i < prefixes; ++i) doc += " xmlns:p" + std::to_string(i) + "=\"" + std::string(kSvgNs) + "\"";
  doc += ">";
  for (std::size_t i = 0; i < elements; ++i) doc += "<p" + std::to_string(i % prefixes) + ":g/>";
  return doc + "</svg>";
}

void expect_linear(const std::string& small, const std::string& large) {
  svg_sift::testing::expect_linear([](const std::string& input) { return filter(input).ok; }, small, large);
}

TEST(ReaderThroughFilter, DeepNestingIsLinear) { expect_linear(nested(250000), nested(1000000)); }

// Values whose every block, or every byte, stops the block scan of a value
// at a byte that makes it not plain or that it passes one at a time.
TEST(ReaderThroughFilter, AttributeValueScansAreLinear) {
  const std::string pieces[] = {">", "\n", "\xC3\xA9", "a\t", "&amp;", std::string(15, 'a') + ">"};
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    const auto document = [&piece](std::size_t n) {
      return "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + repeat(piece, n) + "\"/></svg>";
    };
    expect_linear(document(100000), document(400000));
  }
}

// Prefixes that differ only in their last three bytes, after `head`: those a
// hash of the first bytes, or of the low bits of the name, would put all in
// one place.
std::string alike_prefixes(std::string_view head, std::size_t prefixes, std::size_t elements) {
  const auto name = [head](std::size_t i) {
    static constexpr std::string_view kChars = "0123456789abcdefghijklmnopqrstuvwxyz";
    return std::string(head) + kChars[i % 36] + kChars[i / 36 % 36] + kChars[i / 1296 % 36];
  };
  std::string doc = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  for (std::size_t i = 0; i < prefixes; ++i) doc += " xmlns:" + name(i) + "=\"" + std::string(kSvgNs) + "\"";
  doc += ">";
  for (std::size_t i = 0; i < elements; ++i) doc += "<" + name(i * 7919 % prefixes) + ":g/>";
  return doc + "</svg>";
}

TEST(ReaderThroughFilter, ManyPrefixesAreLinear) {
  expect_linear(many_prefixes(2500, 25000), many_prefixes(10000, 100000));
  const Outcome out = filter(many_prefixes(3, 2));
  EXPECT_EQ(out.output, std::string(kHead) + "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g/>\n  <g/>\n</svg>");
}

TEST(ReaderThroughFilter, AlikePrefixesAreLinear) {
  // Eight bytes, a name's own key; nineteen, a hashed one.
  for (const std::string_view head : {"abcde", "abcdefghijklmnop"}) {
    expect_linear(alike_prefixes(head, 2500, 25000), alike_prefixes(head, 10000, 100000));
  }
}

// Entities named alike in the same way, each declared and referenced: a table
// keyed by a fixed function of the name would let a document pick names that
// all probe one run.
std::string alike_entities(std::string_view head, std::size_t entities) {
  const auto name = [head](std::size_t i) {
    static constexpr std::string_view kChars = "0123456789abcdefghijklmnopqrstuvwxyz";
    return std::string(head) + kChars[i % 36] + kChars[i / 36 % 36] + kChars[i / 1296 % 36];
  };
  std::string doc = "<!DOCTYPE svg [";
  for (std::size_t i = 0; i < entities; ++i) doc += "<!ENTITY " + name(i) + " \"x\">";
  doc += "]><svg xmlns=\"http://www.w3.org/2000/svg\"><title>";
  for (std::size_t i = 0; i < 4 * entities; ++i) doc += "&" + name(i * 7919 % entities) + ";";
  return doc + "</title></svg>";
}

TEST(ReaderThroughFilter, AlikeEntityNamesAreLinear) {
  for (const std::string_view head : {"abcde", "abcdefghijklmnop"}) {
    expect_linear(alike_entities(head, 3000), alike_entities(head, 12000));
  }
}

}  // namespace
}  // namespace svg_sift::filter
