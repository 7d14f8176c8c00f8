// The element allowlist: which SVG elements survive, and which one holds a style sheet.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// An open-addressing hash table over the allowlist and "style", built at
// compile time: a lookup hashes the length and the first, middle and last
// bytes (no loop over the name) and, at this load, makes about one probe and
// one comparison.
struct ElementSlot {
  std::string_view name;  // empty in a free slot; no element name is empty
  ElementVerdict verdict = ElementVerdict::NotAllowed;
};

constexpr std::size_t kElementSlotCount = 256;
static_assert((kElementSlotCount & (kElementSlotCount - 1)) == 0 &&
              kElementSlotCount >= 2 * (kAllowedElements.size() + 1));

constexpr std::size_t element_slot(std::string_view name) {
  const std::size_t n = name.size();
  const auto byte = [name](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(name[i]);
  };
  const std::uint32_t key =
      static_cast<std::uint32_t>(n) ^ byte(0) << 8 ^ byte(n / 2) << 16 ^ byte(n - 1) << 24;
  return ((key * 0x85EBCA6Bu) >> 24) & (kElementSlotCount - 1);
}

constexpr std::array<ElementSlot, kElementSlotCount> place_elements() {
  std::array<ElementSlot, kElementSlotCount> slots{};
  const auto place = [&slots](std::string_view name, ElementVerdict verdict) {
    std::size_t slot = element_slot(name);
    while (!slots[slot].name.empty()) slot = (slot + 1) & (kElementSlotCount - 1);
    slots[slot] = ElementSlot{name, verdict};
  };
  for (std::string_view name : kAllowedElements) place(name, ElementVerdict::Allowed);
  place("style", ElementVerdict::StyleSheet);
  return slots;
}

constexpr std::array<ElementSlot, kElementSlotCount> kElementSlots = place_elements();

// The most slots a lookup of a name in the table visits.
constexpr std::size_t longest_probe() {
  std::size_t longest = 0;
  for (std::size_t slot = 0; slot < kElementSlotCount; ++slot) {
    const std::string_view name = kElementSlots[slot].name;
    if (name.empty()) continue;
    const std::size_t home = element_slot(name);
    longest = std::max(longest, ((slot - home) & (kElementSlotCount - 1)) + 1);
  }
  return longest;
}

static_assert(longest_probe() <= 3, "element hash clusters; pick another multiplier");

ElementVerdict find_element(std::string_view local) {
  if (local.empty()) return ElementVerdict::NotAllowed;
  for (std::size_t slot = element_slot(local);; slot = (slot + 1) & (kElementSlotCount - 1)) {
    const ElementSlot& entry = kElementSlots[slot];
    if (entry.name.empty()) return ElementVerdict::NotAllowed;
    if (bytes_equal(entry.name, local)) return entry.verdict;
  }
}

}  // namespace

ElementVerdict classify_element(const xml::QualifiedName& name) {
  // A comparison of a length known here: a few fixed loads, where
  // bytes_equal would loop over eight-byte words.
  if (name.ns.size() != kSvgNamespace.size() ||
      std::memcmp(name.ns.data(), kSvgNamespace.data(), kSvgNamespace.size()) != 0) {
    return ElementVerdict::NotAllowed;
  }
  return find_element(name.local);
}

}  // namespace svg_sift::filter
