// Writer bytes for event sequences.
#include <gtest/gtest.h>

#include "xml/writer.hpp"

namespace svg_sift::xml {
namespace {

TEST(Writer, SmokeEmptyRoot) {
  std::string out;
  XmlWriter w(out);
  NamespaceBinding b{"", "S"};
  w.start_element({"svg", {}, "S"}, {}, std::span<const NamespaceBinding>(&b, 1));
  w.end_element({"svg", {}, "S"});
  EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<svg xmlns=\"S\"/>");
}

}  // namespace
}  // namespace svg_sift::xml
