// The filter driver: failures and their detail, and the two switches that only
// C++ callers can turn off.
#include <gtest/gtest.h>

#include <string>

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
    FilterResult result;
    std::string out;
    result = SvgFilter().filter_document(input, out);
    ASSERT_FALSE(result.ok) << input;
    EXPECT_EQ(result.error.kind, FilterErrorKind::WriteFailed);
    EXPECT_TRUE(result.error.nothing_written);
    EXPECT_EQ(result.error.message(), "XML encoding error");
    // only the declaration was written before the run failed
    EXPECT_EQ(out, kDecl);
  }
}

TEST(Driver, SortingCanBeTurnedOff) {
  SvgFilter filter;
  filter.sort_attributes = false;
  // unchanged attributes keep document order; rewritten ones follow them
  EXPECT_EQ(run(filter, "<svg xmlns='http://www.w3.org/2000/svg' y='1' x=' 2 ' class='c'/>"),
            std::string(kDecl) + "\n<svg xmlns=\"http://www.w3.org/2000/svg\" y=\"1\" class=\"c\" x=\"2\"/>");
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

}  // namespace
}  // namespace svg_sift::filter
