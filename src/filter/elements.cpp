// The element allowlist: which SVG elements survive, and which one holds a style sheet.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/constant_name_table.hpp"
#include "filter/policies.hpp"

namespace svg_sift::filter {
namespace {

// Sorted by byte value, so that a duplicate shows as a neighbour.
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

// The allowlist and "style", the one element that holds a style sheet.
constexpr auto kElementEntries = [] {
  std::array<ElementEntry, kAllowedElements.size() + 1> entries{};
  for (std::size_t i = 0; i < kAllowedElements.size(); ++i) {
    entries[i] = ElementEntry{kAllowedElements[i], ElementVerdict::Allowed};
  }
  entries.back() = ElementEntry{"style", ElementVerdict::StyleSheet};
  return entries;
}();

}  // namespace

constexpr ElementTable kElementTable = build_constant_name_table<256, 64>(kElementEntries);

static_assert(kElementTable.complete, "no perfect hash found for the element table");

ElementVerdict classify_element(const xml::QualifiedName& name) {
  // A comparison of a length known here: a few fixed loads, where
  // bytes_equal would loop over eight-byte words.
  if (name.ns.size() != kSvgNamespace.size() ||
      std::memcmp(name.ns.data(), kSvgNamespace.data(), kSvgNamespace.size()) != 0) {
    return ElementVerdict::NotAllowed;
  }
  return classify_svg_element(name.local);
}

SVG_SIFT_NOINLINE ElementVerdict ElementClassifier::classify_and_remember(const xml::QualifiedName& name) {
  const ElementVerdict verdict = classify_element(name);
  const auto at = reinterpret_cast<std::uintptr_t>(name.ns.data());
  // Any verdict but NotAllowed says the namespace name is the SVG one.
  if (verdict != ElementVerdict::NotAllowed && at >= input_begin_ && at <= input_end_ &&
      input_end_ - at >= name.ns.size()) {
    svg_ns_ = name.ns.data();
  }
  return verdict;
}

}  // namespace svg_sift::filter
