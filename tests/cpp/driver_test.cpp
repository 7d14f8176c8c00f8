// The filter driver: failures and their detail, and the two switches that only
// C++ callers can turn off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::filter {
namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

std::string run(const SvgFilter& filter, std::string_view input, FilterResult* result_out = nullptr) {
  std::string out;
  FilterResult result = filter.filter_document(input, out);
  if (result_out != nullptr) *result_out = result;
  return result.ok ? out : "<failed>";
}

TEST(Driver, ReadFailureCarriesTheReaderError) {
  FilterResult result;
  run(SvgFilter(), "<svg xmlns='http://www.w3.org/2000/svg'><g></svg>", &result);
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(result.error.kind, FilterErrorKind::ReadFailed);
  EXPECT_NE(result.error.read_error.kind, xml::ReadErrorKind::None);
  EXPECT_EQ(result.error.message(), "XML parsing error");
}

TEST(Driver, NothingWrittenIsAWriteFailure) {
  for (std::string_view input : {"<svg/>", "<svg xmlns='urn:x'><g xmlns='http://www.w3.org/2000/svg'/></svg>"}) {
    std::string out = "before";
    const FilterResult result = SvgFilter().filter_document(input, out);
    ASSERT_FALSE(result.ok) << input;
    EXPECT_EQ(result.error.kind, FilterErrorKind::WriteFailed);
    EXPECT_TRUE(result.error.nothing_written);
    EXPECT_EQ(result.error.message(), "XML encoding error");
    // a failed run's partial output (the declaration) never reaches the caller
    EXPECT_EQ(out, "before");
  }
}

TEST(Driver, SortingCanBeTurnedOff) {
  SvgFilter filter;
  filter.sort_attributes = false;
  // unchanged attributes keep document order; rewritten ones follow them
  EXPECT_EQ(run(filter, "<svg xmlns='http://www.w3.org/2000/svg' y='1' x=' 2 ' class='c'/>"),
            std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\" y=\"1\" class=\"c\" x=\"2\"/>");
}

// Lists of every length around the switch from the in-place sort to the
// sort of keys, in two orders, with names that share their first eight bytes
// (stroke-dash*, font-size*, data-item*), their first sixteen
// (data-attribute-*) and short ones: the output is in byte order of the names
// whatever the input order, rewritten values included.
TEST(Driver, AttributesOfLongListsAreInByteOrder) {
  const std::vector<std::string> names = {
      "stroke-dasharray", "stroke-dashoffset", "stroke-width", "stroke-opacity", "stroke-miterlimit",
      "font-size",        "font-size-adjust",  "font-family",  "x",              "y",
      "r",                "d",                 "cx",           "cy",             "rx",
      "ry",               "width",             "height",       "opacity",        "fill-opacity",
      "fill-rule",        "clip-rule",         "flood-color",  "flood-opacity",  "lighting-color",
      "stop-color",       "stop-opacity",      "x1",           "x2",             "y1",
      "y2",               "dx",                "dy",           "offset",         "points",
      "transform",        "viewBox",           "word-spacing", "letter-spacing", "baseline-shift",
      "data-item2",       "data-attribute-long-b", "data-item10", "data-attribute-long", "data-item1",
      "data-attribute-long-a"};
  for (std::size_t count : {2u, 23u, 24u, 25u, 26u, 40u, 46u}) {
    for (bool reversed : {false, true}) {
      std::vector<std::string> chosen(names.begin(), names.begin() + count);
      if (reversed) std::reverse(chosen.begin(), chosen.end());
      std::string input = "<svg xmlns='http://www.w3.org/2000/svg'><g";
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Every third value has spaces to trim, so it is rewritten (data-*
        // values are written as received, so theirs have none).
        const bool rewritten = i % 3 == 0 && !chosen[i].starts_with("data-");
        input += " " + chosen[i] + (rewritten ? "=' 1 '" : "='1'");
      }
      input += "/></svg>";
      std::sort(chosen.begin(), chosen.end());
      std::string tag = "<g";
      for (const std::string& name : chosen) tag += " " + name + "=\"1\"";
      tag += "/>";
      EXPECT_EQ(run(SvgFilter(), input),
                std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n  " + tag + "\n</svg>")
          << count << (reversed ? " reversed" : "");
    }
  }
}

// Lists whose first attributes the driver keeps as received and whose later
// ones need the policy (names outside the table, values to rewrite): the
// order covers the whole list, whichever part is out of order.
TEST(Driver, AttributesBeforeAndAfterThePolicyAreSortedTogether) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"d='1' class='1' data-a='1'", "class=\"1\" d=\"1\" data-a=\"1\""},
      {"y='1' x='1' data-a='1'", "data-a=\"1\" x=\"1\" y=\"1\""},
      {"d='1' class='1' x=' 1 '", "class=\"1\" d=\"1\" x=\"1\""},
      {"class='1' d='1' data-a='1'", "class=\"1\" d=\"1\" data-a=\"1\""},
      {"class='1' data-a='1' aria-label='a'", "aria-label=\"a\" class=\"1\" data-a=\"1\""},
      {"d='1' data-a='1' class='1'", "class=\"1\" d=\"1\" data-a=\"1\""},
  };
  for (const auto& [attributes, written] : cases) {
    const std::string input = "<svg xmlns='http://www.w3.org/2000/svg'><g " + std::string(attributes) + "/></svg>";
    EXPECT_EQ(run(SvgFilter(), input), std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g " +
                                           std::string(written) + "/>\n</svg>")
        << attributes;
  }
}

// A start tag with as many attributes as the reader passes, all from the
// table or none: every one is written, in byte order of the names.
TEST(Driver, TheMostAttributesATagMayHaveAreWrittenInOrder) {
  std::vector<std::string> table_names;
  for (const AttributeEntry& entry : attribute_table_entries()) {
    if (entry.kept_when_plain) table_names.emplace_back(entry.name);
  }
  ASSERT_GE(table_names.size(), 200u);
  table_names.resize(200);
  std::reverse(table_names.begin(), table_names.end());
  std::vector<std::string> data_names;
  for (int i = 199; i >= 0; --i) data_names.push_back("data-a" + std::to_string(i));
  for (const std::vector<std::string>& names : {table_names, data_names}) {
    std::string input = "<svg xmlns='http://www.w3.org/2000/svg'><g";
    for (const std::string& name : names) input += " " + name + "='1'";
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string tag = "<g";
    for (const std::string& name : sorted) tag += " " + name + "=\"1\"";
    EXPECT_EQ(run(SvgFilter(), input + "/></svg>"),
              std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n  " + tag + "/>\n</svg>");
    // One more is a read error.
    FilterResult result;
    run(SvgFilter(), input + " data-one-more='1'/></svg>", &result);
    EXPECT_EQ(result.error.kind, FilterErrorKind::ReadFailed);
  }
}

TEST(Driver, PrefixesCanBeKept) {
  SvgFilter filter;
  filter.strip_namespace_prefixes = false;
  EXPECT_EQ(run(filter, "<s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:k='urn:k'><s:g/></s:svg>"),
            std::string(kDecl) +
                "\n<s:svg xmlns:k=\"urn:k\" xmlns:s=\"http://www.w3.org/2000/svg\">\n  <s:g/>\n</s:svg>");
}

TEST(Driver, WithoutAHookEveryDataUrlIsDropped) {
  constexpr std::string_view doc =
      "<svg xmlns='http://www.w3.org/2000/svg'><image href='data:image/png;base64,AAAA'/></svg>";
  EXPECT_EQ(run(SvgFilter(), doc),
            std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <image/>\n</svg>");
  SvgFilter filter;
  filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(DataUrlMimeAllowlist{{"image", {"png"}}}));
  EXPECT_EQ(run(filter, doc), std::string(kDecl) +
                                  "\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
                                  "  <image href=\"data:image/png;base64,AAAA\"/>\n</svg>");
}

TEST(Driver, AFilterServesManyRuns) {
  const SvgFilter filter;
  const std::string first = run(filter, "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1'/></svg>");
  EXPECT_EQ(run(filter, "<svg"), "<failed>");
  EXPECT_EQ(run(filter, "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1'/></svg>"), first);
}

// Every run on a thread reuses that thread's reader, writer and lists: no state
// of an earlier run (prefixes, entities, a style sheet, a failure part-way, a
// transcoded document, kept prefixes) may reach a later one.
TEST(Driver, RunsOnOneThreadAreIndependent) {
  const std::vector<std::string> docs = {
      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1' fill='red'/>text</svg>",
      "<!DOCTYPE svg [<!ENTITY e 'ent'>]><s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:x='X'>"
      "<s:g x:a='1'>&e;<s:style>g { fill: url(#a) }</s:style></s:g></s:svg>",
      "<svg xmlns='http://www.w3.org/2000/svg'><g><style>a { b: c }",
      std::string("\xff\xfe<\0s\0v\0g\0 \0x\0m\0l\0n\0s\0=\0'\0h\0t\0t\0p\0:\0/\0/\0w\0w\0w\0.\0w\0003\0.\0o\0r\0g\0"
                  "/\0002\0000\0000\0000\0/\0s\0v\0g\0'\0/\0>\0", 84),
      "<svg xmlns='http://www.w3.org/2000/svg'><text>a &amp; b</text></svg>",
      // Namespace bindings the writer holds when the run fails part-way, one
      // of them longer than the writer keeps storage for.
      "<s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:a='urn:a'><s:g xmlns:b='urn:" + std::string(70000, 'b') +
          "'><s:rect xmlns:a='urn:other'/><s:g xmlns:s='urn:s'>",
      // An entity whose replacement text fails while it is read, then one
      // referred to without a declaration.
      "<!DOCTYPE svg [<!ENTITY e '<g>'>]><svg xmlns='http://www.w3.org/2000/svg'>&e;</svg>",
      "<svg xmlns='http://www.w3.org/2000/svg'><text>&e;</text></svg>",
      // Room for many declarations taken before the first of them fails.
      [] {
        std::string doc = "<svg xmlns:xmlns='x'";
        for (int i = 0; i < 2000; ++i) doc += " xmlns:p" + std::to_string(i) + "='u'";
        return doc + "/>";
      }(),
      "<?xml version='1.1' standalone='yes'?><svg xmlns='http://www.w3.org/2000/svg'><text>a&#x7f;b</text></svg>",
      // After a short document without a document type declaration the
      // reader's lists are only emptied, not measured: short ones that stop
      // with every list holding something (a transcoded text, open elements,
      // declarations, a tag's attributes part-read), then the same past the
      // size where the lists are measured again.
      "<?xml version='1.0' encoding='ISO-8859-1'?><s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:a='urn:a'>"
      "<s:g xmlns:b='urn:b' a:x='&amp;\xe9' b:y='2' fill='red'><s:text>t&#233;xt",
      "<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:g xmlns:c='urn:c' c:x='1' c:y='&lt;2' fill='red' c:x='3'",
      "<svg xmlns='http://www.w3.org/2000/svg'><g xmlns:d='urn:d' d:z='1'><text>" + std::string(1000, 'x') +
          "&amp;</text><rect width='1' d:w='2' x='1' y='2' height='&#51;'",
  };
  SvgFilter keeping;
  keeping.strip_namespace_prefixes = false;
  // Each document's output from a thread that has run nothing before.
  std::vector<std::string> expected(docs.size() * 2);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::thread([&, i] {
      expected[2 * i] = run(SvgFilter(), docs[i]);
    }).join();
    std::thread([&, i] {
      expected[2 * i + 1] = run(keeping, docs[i]);
    }).join();
  }
  EXPECT_NE(expected[6], "<failed>");
  EXPECT_NE(expected[18], "<failed>");
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < docs.size(); ++i) {
      EXPECT_EQ(run(SvgFilter(), docs[i]), expected[2 * i]) << i;
      EXPECT_EQ(run(keeping, docs[i]), expected[2 * i + 1]) << i;
    }
  }
}

TEST(Driver, ConcurrentRunsOnManyThreads) {
  const std::string a = "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1'/></svg>";
  const std::string b = "<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:style>a{}</s:style><s:g/></s:svg>";
  const std::string want_a = run(SvgFilter(), a);
  const std::string want_b = run(SvgFilter(), b);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const bool first = (i + t) % 2 == 0;
        if (run(SvgFilter(), first ? a : b) != (first ? want_a : want_b)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// A repeated call on a small document reuses the thread's storage: besides
// the output, it allocates next to nothing.
TEST(Driver, RepeatedRunsReuseStorage) {
  const std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><g fill='none'>"
      "<path d='M0 0h24v24H0z'/><circle cx='12' cy='12' r='3' stroke='#000'/></g></svg>";
  std::string out;
  out.reserve(4096);
  const SvgFilter filter;
  ASSERT_TRUE(filter.filter_document(doc, out).ok);
  out.clear();
  const std::size_t before = svg_sift::testing::allocations_on_this_thread();
  ASSERT_TRUE(filter.filter_document(doc, out).ok);
  EXPECT_LE(svg_sift::testing::allocations_on_this_thread() - before, 2u);
}

}  // namespace
}  // namespace svg_sift::filter
