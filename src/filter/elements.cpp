// The element allowlist: which SVG elements survive, and which one holds a style sheet.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes_equal.hpp"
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

// An open-addressing hash set over the allowlist, built at compile time:
// membership is one FNV-1a hash of the name and, at this load, about one
// probe and one comparison.
constexpr std::size_t kElementSlotCount = 256;
static_assert((kElementSlotCount & (kElementSlotCount - 1)) == 0 &&
              kElementSlotCount >= 2 * kAllowedElements.size());

constexpr std::size_t element_slot(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash & (kElementSlotCount - 1);
}

// An empty name marks a free slot; no element name is empty.
constexpr std::array<std::string_view, kElementSlotCount> place_elements() {
  std::array<std::string_view, kElementSlotCount> slots{};
  for (std::string_view name : kAllowedElements) {
    std::size_t slot = element_slot(name);
    while (!slots[slot].empty()) slot = (slot + 1) & (kElementSlotCount - 1);
    slots[slot] = name;
  }
  return slots;
}

constexpr std::array<std::string_view, kElementSlotCount> kElementSlots = place_elements();

bool is_allowed_element(std::string_view local) {
  for (std::size_t slot = element_slot(local);; slot = (slot + 1) & (kElementSlotCount - 1)) {
    const std::string_view entry = kElementSlots[slot];
    if (entry.empty()) return false;
    if (bytes_equal(entry, local)) return true;
  }
}


}  // namespace

ElementVerdict classify_element(const xml::QualifiedName& name) {
  if (!bytes_equal(name.ns, kSvgNamespace)) return ElementVerdict::NotAllowed;
  if (name.local == "style") return ElementVerdict::StyleSheet;
  return is_allowed_element(name.local) ? ElementVerdict::Allowed : ElementVerdict::NotAllowed;
}

}  // namespace svg_sift::filter
