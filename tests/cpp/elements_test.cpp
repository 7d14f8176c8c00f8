// The element allowlist as a caller sees it: exact bytes of the local name in
// the SVG namespace, style as the one style sheet, and near misses refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "filter/policies.hpp"

namespace svg_sift::filter {
namespace {

using namespace std::string_view_literals;

ElementVerdict classify(std::string_view local, std::string_view ns = kSvgNamespace) {
  return classify_element(xml::QualifiedName{local, {}, ns});
}

TEST(ClassifyElement, NamesOfEveryShape) {
  struct Case {
    std::string_view local;
    ElementVerdict verdict;
  };
  const Case cases[] = {
      // one letter, a hyphen, the longest, and a pair told apart by case only
      {"a", ElementVerdict::Allowed},
      {"g", ElementVerdict::Allowed},
      {"svg", ElementVerdict::Allowed},
      {"color-profile", ElementVerdict::Allowed},
      {"feComponentTransfer", ElementVerdict::Allowed},
      {"mpath", ElementVerdict::Allowed},
      {"mPath", ElementVerdict::Allowed},
      {"clipPath", ElementVerdict::Allowed},
      {"style", ElementVerdict::StyleSheet},
      // scripting and foreign content
      {"script", ElementVerdict::NotAllowed},
      {"foreignObject", ElementVerdict::NotAllowed},
      {"metadata", ElementVerdict::NotAllowed},
      {"font-face", ElementVerdict::NotAllowed},
      {"cursor", ElementVerdict::NotAllowed},
      // near misses of allowed names: case, a byte more or less, a byte inside
      {"SVG", ElementVerdict::NotAllowed},
      {"Svg", ElementVerdict::NotAllowed},
      {"clippath", ElementVerdict::NotAllowed},
      {"STYLE", ElementVerdict::NotAllowed},
      {"rect ", ElementVerdict::NotAllowed},
      {"rec", ElementVerdict::NotAllowed},
      {"rectx", ElementVerdict::NotAllowed},
      {"feComponentTransfeR", ElementVerdict::NotAllowed},
      {"feComponentXransfer", ElementVerdict::NotAllowed},
      {"rect\0"sv, ElementVerdict::NotAllowed},
      {"", ElementVerdict::NotAllowed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify(c.local), c.verdict) << c.local;
    // the same local name outside the SVG namespace is never allowed
    for (std::string_view ns : {"", "http://www.w3.org/1999/xhtml", "http://www.w3.org/2000/svg/",
                                "HTTP://WWW.W3.ORG/2000/SVG", "http://www.w3.org/1999/xlink"}) {
      EXPECT_EQ(classify(c.local, ns), ElementVerdict::NotAllowed) << c.local << " in " << ns;
    }
  }
}

TEST(ClassifyElement, PrefixPlaysNoPart) {
  EXPECT_EQ(classify_element(xml::QualifiedName{"rect", "svg", kSvgNamespace}), ElementVerdict::Allowed);
  EXPECT_EQ(classify_element(xml::QualifiedName{"rect", "x", "urn:x"}), ElementVerdict::NotAllowed);
}

TEST(ClassifyElement, LongNamesAreRefused) {
  const std::string long_name(4096, 'g');
  EXPECT_EQ(classify(long_name), ElementVerdict::NotAllowed);
}

}  // namespace
}  // namespace svg_sift::filter
