// The element allowlist: every listed SVG element is found by the hash set,
// case and namespace matter, and style holds a style sheet.
#include <gtest/gtest.h>

#include <string_view>

#include "filter/policies.hpp"

namespace svg_sift::filter {
namespace {

ElementVerdict classify(std::string_view local, std::string_view ns = kSvgNamespace) {
  return classify_element(xml::QualifiedName{local, {}, ns});
}

TEST(ClassifyElement, EveryListedElementIsAllowed) {
  const std::string_view allowed[] = {
      "a", "altGlyph", "altGlyphDef", "altGlyphItem", "animate", "animateColor",
      "animateMotion", "animateTransform", "circle", "clipPath", "color-profile", "defs",
      "desc", "ellipse", "feBlend", "feColorMatrix", "feComponentTransfer", "feComposite",
      "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feDistantLight",
      "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur",
      "feImage", "feMerge", "feMergeNode", "feMorphology", "feOffset", "fePointLight",
      "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence", "filter", "flowDiv",
      "flowLine", "flowPara", "flowRegion", "flowRoot", "flowSpan", "flowTref", "font", "g",
      "glyph", "glyphRef", "hkern", "image", "line", "linearGradient", "marker", "mask",
      "meshgradient", "meshpatch", "meshrow", "mpath", "mPath", "path", "pattern", "polygon",
      "polyline", "radialGradient", "rect", "set", "solidColor", "stop", "svg", "switch",
      "symbol", "text", "textPath", "title", "tref", "tspan", "use", "view", "vkern"};
  for (std::string_view name : allowed) {
    EXPECT_EQ(classify(name), ElementVerdict::Allowed) << name;
    EXPECT_EQ(classify(name, ""), ElementVerdict::NotAllowed) << name;
  }
}

TEST(ClassifyElement, OthersAreNotAllowed) {
  EXPECT_EQ(classify("style"), ElementVerdict::StyleSheet);
  EXPECT_EQ(classify("style", ""), ElementVerdict::NotAllowed);
  for (std::string_view name : {"script", "foreignObject", "metadata", "font-face", "cursor", "Svg",
                                "SVG", "clippath", "rect ", "rec", "rectx", "x"}) {
    EXPECT_EQ(classify(name), ElementVerdict::NotAllowed) << name;
  }
  EXPECT_EQ(classify("svg", "http://www.w3.org/2000/svg/"), ElementVerdict::NotAllowed);
}

}  // namespace
}  // namespace svg_sift::filter
