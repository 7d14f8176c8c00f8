// The element allowlist: which SVG elements survive, and which one holds a style sheet.
#include <algorithm>
#include <array>

#include "filter/policies.hpp"

namespace svg_sift::filter {
namespace {

// Sorted by byte value so that membership is a binary search over constant data.
constexpr auto kAllowedElements = [] {
  std::array<std::string_view, 82> names{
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
  std::sort(names.begin(), names.end());
  return names;
}();

static_assert(kAllowedElements.size() == 82);
static_assert(std::adjacent_find(kAllowedElements.begin(), kAllowedElements.end()) ==
                  kAllowedElements.end(),
              "element allowlist holds a duplicate");

}  // namespace

ElementVerdict classify_element(const xml::QualifiedName& name) {
  if (name.ns != kSvgNamespace) return ElementVerdict::NotAllowed;
  if (name.local == "style") return ElementVerdict::StyleSheet;
  return std::binary_search(kAllowedElements.begin(), kAllowedElements.end(), name.local)
             ? ElementVerdict::Allowed
             : ElementVerdict::NotAllowed;
}

}  // namespace svg_sift::filter
