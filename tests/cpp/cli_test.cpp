// The pieces of svg-sift that read documents or names: unified diffs, glob
// patterns and the explanation of a run, including their cost on inputs
// built to make them slow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/diff.hpp"
#include "cli/explain.hpp"
#include "cli/walk.hpp"
#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"
#include "linearity.hpp"

namespace svg_sift::cli {
namespace {

using svg_sift::testing::repeat;

// Four times the input must cost about four times the time, not sixteen.
void expect_linear(const std::function<void(std::size_t)>& body, std::size_t n) {
  svg_sift::testing::expect_linear_work([&] { body(n); }, [&] { body(4 * n); });
}

// Applies a unified diff made by unified_diff to `before`.
std::string apply_diff(std::string_view before, std::string_view diff) {
  // Splits `before` into lines that keep their '\n'. When no newline is left, find gives npos and
  // the min turns it into size - 1, so "a\nb" yields "a\n" and "b". An empty text yields no lines.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < before.size();) {
    const std::size_t end = std::min(before.find('\n', at), before.size() - 1) + 1;
    lines.emplace_back(before.substr(at, end - at));
    at = end;
  }
  std::vector<std::string> out;
  std::size_t next = 0;
  // Skips the "---" and "+++" header lines. A diff with no hunk leaves pos at npos and copies
  // `before` unchanged.
  std::size_t pos = diff.find("@@ -");
  std::string* last = nullptr;
  while (pos < diff.size()) {
    const std::size_t end = diff.find('\n', pos) + 1;
    const std::string_view line = diff.substr(pos, end - pos);
    pos = end;
    if (line.starts_with("@@ -")) {
      // stoul reads the old range's start and stops at the comma or the space that follows it.
      std::size_t start = std::stoul(std::string(line.substr(4)));
      const std::size_t comma = line.find(',');
      const std::size_t space = line.find(' ', 4);
      if (comma < space && line.substr(comma + 1, 2) == "0 ") ++start;  // an empty range names the line before
      // `next` counts the lines of `before` already used, 0-based, so lines up to start - 1 are
      // copied unchanged.
      for (; next + 1 < start; ++next) out.push_back(lines[next]);
    } else if (line.starts_with("\\ No newline")) {
      // `last` is null after a removed line, so a marker that follows a removal leaves the output
      // alone.
      if (last != nullptr && !last->empty() && last->back() == '\n') last->pop_back();
    } else if (line[0] == ' ' || line[0] == '+') {
      out.emplace_back(line.substr(1));
      last = &out.back();
      // Only context lines use up a line of `before`; added lines take none.
      if (line[0] == ' ') ++next;
    } else if (line[0] == '-') {
      last = nullptr;
      ++next;
    }
  }
  // Copies what follows the last hunk.
  for (; next < lines.size(); ++next) out.push_back(lines[next]);
  std::string text;
  for (const std::string& l : out) text += l;
  return text;
}

TEST(UnifiedDiff, TurnsOneTextIntoTheOther) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\nb\nc\n", "a\nB\nc\n"},
      {"", "x\n"},
      {"x\n", ""},
      {"one line, no newline", "one line, no newline\n"},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\n", "a\nb\nX\nd\ne\nf\ng\nh\ni\nj\nk\nY\nm\nn\n"},
      {repeat("same\n", 20) + "old\n" + repeat("same\n", 20), repeat("same\n", 20) + "new\n" + repeat("same\n", 20)},
      {"<svg>\n<script/>\n<rect/>\n</svg>", "<?xml version=\"1.0\"?>\n<svg>\n  <rect/>\n</svg>\n"},
  };
  // The cases cover an empty side, a missing final newline, two changes far enough apart for
  // separate hunks, and long unchanged runs.
  for (const auto& [before, after] : cases) {
    std::string diff;
    unified_diff("f.svg", before, after, diff);
    ASSERT_TRUE(diff.starts_with("--- f.svg\n+++ f.svg\n@@ -")) << diff;
    EXPECT_EQ(apply_diff(before, diff), after) << diff;
  }
  std::string none;
  unified_diff("f.svg", "same\n", "same\n", none);
  EXPECT_EQ(none, "");
}

TEST(UnifiedDiff, HunksCarryThreeLinesOfContext) {
  std::string diff;
  unified_diff("f", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n", diff);
  EXPECT_EQ(diff, "--- f\n+++ f\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n");
}

// Lines that share nothing in a shifting pattern make the shortest-edit
// search quadratic; its budget keeps it linear, and the diff stays right.
TEST(UnifiedDiff, StaysLinearWhenEveryLineDiffers) {
  const auto texts = [](std::size_t n) {
    std::string a;
    std::string b;
    for (std::size_t i = 0; i < n; ++i) {
      a += "<g id=\"" + std::to_string(i) + "\"/>\n";
      // Even lines match. Odd lines in b carry ids from 7n upward, which never occur in a, whose
      // ids stay below n.
      b += "<g id=\"" + std::to_string(i % 2 == 0 ? i : i + 7 * n) + "\"/>\n";
    }
    return std::pair{a, b};
  };
  // 2000 lines checks that the budgeted search still yields a diff that applies, before the time
  // is measured at 20000.
  const auto [a, b] = texts(2000);
  std::string diff;
  unified_diff("f", a, b, diff);
  EXPECT_EQ(apply_diff(a, diff), b);
  expect_linear(
      [&](std::size_t n) {
        const auto [x, y] = texts(n);
        std::string d;
        unified_diff("f", x, y, d);
      },
      20000);
}

TEST(Glob, MatchesAsShellsDo) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.svg", "a.svg", true},        {"*.svg", "a.svgz", false},     {"*.svg", "sub/a.svg", false},
      {"a?c", "abc", true},            {"a?c", "a/c", false},          {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},         {"[a-c]x", "cx", true},         {"[x", "[x", true},
      {"**/deep", "deep", true},       {"**/deep", "a/b/deep", true},  {"a/**/z.svg", "a/z.svg", true},
      {"a/**/z.svg", "a/b/c/z.svg", true}, {"a/**", "a/b/c", true},    {"build", "build", true},
      {"icons/*.svg", "icons/a.svg", true}, {"icons/*.svg", "icons/x/a.svg", false},
      {"", "", true},                  {"*", "", true},                {"Icon.SVG", "icon.svg", false},
  };
  // The cases show that * and ? never cross '/', ** matches zero or more directories, an unclosed
  // '[' is literal, and letter case must match.
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(SvgExtension, AnyLetterCase) {
  // The suffix must end the name, and ".svg" alone counts.
  for (const char* name : {"a.svg", "a.SVG", "a.Svg", ".svg"}) EXPECT_TRUE(has_svg_extension(name)) << name;
  for (const char* name : {"a.svgz", "svg", "a.sv", "a.svg.txt"}) EXPECT_FALSE(has_svg_extension(name)) << name;
}

struct Explained {
  bool ok;
  std::string output;
  std::string lines;
};

Explained explain(std::string_view document, ExplainFormat format = ExplainFormat::Text) {
  filter::SvgFilter filter;
  // Only image/png data URLs are allowed, so the explanation has one kind of data URL to report
  // and one to keep.
  filter.set_data_url_hook(std::make_unique<filter::MimeAllowlistHook>(filter::DataUrlMimePairs{{"image", "png"}}));
  Explainer explainer;
  // The explainer is a local and outlives the run it observes.
  filter.set_observer(&explainer);
  Explained result;
  result.ok = filter.filter_document(document, result.output).ok;
  explainer.format("f", format, result.lines);
  return result;
}

TEST(Explain, PlacesWhatComesFromEntitiesAndStyleSheets) {
  // Text with a reference in it is gathered into one piece apart from the
  // document: what it holds stands at the style element. Plain text pieces
  // keep their own places, and an element from an entity stands where
  // reading had reached after the reference.
  const std::string doc =
      "<!DOCTYPE svg [<!ENTITY s \"<script/>\"><!ENTITY i \"@import 'x';\">]>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
      "  &s;<style>a{}&i;</style><style>b{}\n  \\x{}<g/>\n @import 'y';</style>\n"
      "</svg>";
  const Explained e = explain(doc);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.lines,
            "f:3:6: removed element <script> (http://www.w3.org/2000/svg) with its content\n"
            "f:3:6: dropped CSS text '@import \\x27x\\x27;': @import\n"
            "f:3:37: dropped CSS text '\\x0a  \\x5cx{': a backslash escape\n"
            "f:4:7: removed element <g> (http://www.w3.org/2000/svg) with its content\n"
            "f:4:11: dropped CSS text '\\x0a @import \\x27y\\x27;': @import\n");
}

TEST(Explain, ColumnsCountCharacters) {
  const Explained e = explain("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\xC3\xA9\xE2\x82\xAC</text><foo/></svg>");
  // é takes two bytes and € three. <foo/> starts at byte 59 but at character 56.
  EXPECT_EQ(e.lines, "f:1:56: removed element <foo> (http://www.w3.org/2000/svg) with its content\n");
}

TEST(Explain, ChangesNoOutputByte) {
  const std::string doc =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"x()\"><script/><a href=\"javascript:x\"/>"
      "<image href=\"data:image/png;base64,AA==\"/><image href=\"data:image/gif;base64,AA==\"/>"
      "<rect style=\"fill:url(http://e.com/a#b);stroke:url(javascript:x)\"/></svg>";
  std::string plain;
  filter::SvgFilter filter;
  filter.set_data_url_hook(std::make_unique<filter::MimeAllowlistHook>(filter::DataUrlMimePairs{{"image", "png"}}));
  ASSERT_TRUE(filter.filter_document(doc, plain).ok);
  const Explained e = explain(doc);
  // Output with an observer attached must equal output with none attached.
  EXPECT_EQ(e.output, plain);
  EXPECT_NE(e.lines.find("dropped data: URL (image/gif) in href of <image>"), std::string::npos) << e.lines;
  EXPECT_EQ(e.lines.find("image/png"), std::string::npos) << e.lines;
}

TEST(Explain, StaysLinear) {
  const auto doc = [](std::size_t n) {
    // n elements to remove and, in a single style sheet, n escapes and n imports to drop, so both
    // the element reports and the CSS reports grow with n.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + repeat("<script/><rect onclick=\"x\"/>\n", n) +
           "<style>" + repeat("\\a{}@import 'x';", n) + "</style></svg>";
  };
  expect_linear([&](std::size_t n) { explain(doc(n), ExplainFormat::Json); }, 20000);
}

}  // namespace
}  // namespace svg_sift::cli
