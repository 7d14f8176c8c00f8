// The attribute policy: which attributes of a written element survive, and how values are cleaned.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_block.hpp"
#include "common/constant_name_table.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/instantiation_budget.hpp"
#include "filter/observer.hpp"
#include "filter/policies.hpp"
#include "filter/reference_shortcuts.hpp"
#include "filter/svg_filter.hpp"
#include "filter/white_space.hpp"

namespace svg_sift::filter {
namespace {

using enum AttributeKind;

constexpr std::array<AttributeEntry, kAttributeTableSize> kListedEntries{{
    // clang-format off
    // General
    {"animateColor", General}, {"animateMotion", General}, {"animateTransform", General},
    {"arabic-form", General}, {"baseFrequency", General}, {"baseline-shift", General},
    {"bbox", General}, {"begin", General}, {"blend", General}, {"by", General}, {"class", General},
    {"clip-rule", General}, {"color", General}, {"cx", General}, {"cy", General}, {"d", General},
    {"dur", General}, {"dx", General}, {"dy", General}, {"enable-background", General},
    {"end", General}, {"fill-opacity", General}, {"fill-rule", General}, {"filterRes", General},
    {"flood-color", General}, {"flood-opacity", General}, {"font-family", General},
    {"font-size", General}, {"font-size-adjust", General}, {"format", General}, {"fr", General},
    {"from", General}, {"fx", General}, {"fy", General}, {"g1", General}, {"g2", General},
    {"glyph-name", General}, {"glyph-orientation-horizontal", General},
    {"glyph-orientation-vertical", General}, {"glyphRef", General}, {"gradientTransform", General},
    {"height", General}, {"in", General}, {"in2", General}, {"kernelMatrix", General},
    {"kernelUnitLength", General}, {"kerning", General}, {"keyPoints", General},
    {"keySplines", General}, {"keyTimes", General}, {"lang", General}, {"letter-spacing", General},
    {"lighting-color", General}, {"line-height", General}, {"local", General},
    {"markerHeight", General}, {"markerWidth", General}, {"max", General}, {"media", General},
    {"min", General}, {"name", General}, {"offset", General}, {"opacity", General},
    {"order", General}, {"orient", General}, {"orientation", General}, {"origin", General},
    {"panose-1", General}, {"path", General}, {"patternTransform", General}, {"points", General},
    {"preserveAspectRatio", General}, {"r", General}, {"radius", General}, {"refX", General},
    {"refY", General}, {"repeatCount", General}, {"repeatDur", General},
    {"requiredExtensions", General}, {"requiredFeatures", General}, {"result", General},
    {"rotate", General}, {"rx", General}, {"ry", General}, {"solid-color", General},
    {"startOffset", General}, {"stdDeviation", General}, {"stop-color", General},
    {"stop-opacity", General}, {"string", General}, {"stroke-dasharray", General},
    {"stroke-dashoffset", General}, {"stroke-miterlimit", General}, {"stroke-opacity", General},
    {"stroke-width", General}, {"systemLanguage", General}, {"tableValues", General},
    {"text-decoration", General}, {"textLength", General}, {"transform", General},
    {"transform-origin", General}, {"u1", General}, {"u2", General}, {"unicode", General},
    {"unicode-range", General}, {"values", General}, {"viewBox", General}, {"width", General},
    {"widths", General}, {"word-spacing", General}, {"x", General}, {"x1", General},
    {"x2", General}, {"y", General}, {"y1", General}, {"y2", General},
    // Keyword
    {"accumulate", Keyword}, {"additive", Keyword}, {"alignment-baseline", Keyword},
    {"attributeType", Keyword}, {"calcMode", Keyword}, {"clipPathUnits", Keyword},
    {"color-interpolation", Keyword}, {"color-interpolation-filters", Keyword},
    {"color-rendering", Keyword}, {"direction", Keyword}, {"display", Keyword},
    {"dominant-baseline", Keyword}, {"edgeMode", Keyword}, {"externalResourcesRequired", Keyword},
    {"filterPrimitiveUnits", Keyword}, {"filterUnits", Keyword}, {"font-stretch", Keyword},
    {"font-style", Keyword}, {"font-variant", Keyword}, {"font-weight", Keyword},
    {"gradientUnits", Keyword}, {"hidden", Keyword}, {"id", Keyword}, {"image-rendering", Keyword},
    {"lengthAdjust", Keyword}, {"markerUnits", Keyword}, {"mask-type", Keyword},
    {"maskContentUnits", Keyword}, {"maskUnits", Keyword}, {"method", Keyword}, {"mode", Keyword},
    {"operator", Keyword}, {"overflow", Keyword}, {"patternContentUnits", Keyword},
    {"patternUnits", Keyword}, {"pointer-events", Keyword}, {"preserveAlpha", Keyword},
    {"primitiveUnits", Keyword}, {"rendering-intent", Keyword}, {"restart", Keyword},
    {"shape-rendering", Keyword}, {"show", Keyword}, {"side", Keyword}, {"space", Keyword},
    {"spacing", Keyword}, {"spreadMethod", Keyword}, {"stitchTiles", Keyword},
    {"stroke-linecap", Keyword}, {"stroke-linejoin", Keyword}, {"text-anchor", Keyword},
    {"text-rendering", Keyword}, {"type", Keyword}, {"unicode-bidi", Keyword},
    {"vector-effect", Keyword}, {"visibility", Keyword}, {"writing-mode", Keyword},
    {"xChannelSelector", Keyword}, {"yChannelSelector", Keyword}, {"zoomAndPan", Keyword},
    // Number
    {"accent-height", Number}, {"alphabetic", Number}, {"amplitude", Number}, {"ascent", Number},
    {"azimuth", Number}, {"bias", Number}, {"cap-height", Number}, {"descent", Number},
    {"diffuseConstant", Number}, {"divisor", Number}, {"elevation", Number}, {"exponent", Number},
    {"hanging", Number}, {"horiz-adv-x", Number}, {"horiz-origin-x", Number},
    {"horiz-origin-y", Number}, {"ideographic", Number}, {"intercept", Number}, {"k", Number},
    {"k1", Number}, {"k2", Number}, {"k3", Number}, {"k4", Number}, {"limitingConeAngle", Number},
    {"mathematical", Number}, {"numOctaves", Number}, {"overline-position", Number},
    {"overline-thickness", Number}, {"pathLength", Number}, {"pointsAtX", Number},
    {"pointsAtY", Number}, {"pointsAtZ", Number}, {"scale", Number}, {"seed", Number},
    {"slope", Number}, {"specularConstant", Number}, {"specularExponent", Number},
    {"stemh", Number}, {"stemv", Number}, {"strikethrough-position", Number},
    {"strikethrough-thickness", Number}, {"surfaceScale", Number}, {"tabindex", Number},
    {"targetX", Number}, {"targetY", Number}, {"underline-position", Number},
    {"underline-thickness", Number}, {"units-per-em", Number}, {"v-alphabetic", Number},
    {"v-hanging", Number}, {"v-ideographic", Number}, {"v-mathematical", Number},
    {"version", Number}, {"vert-adv-y", Number}, {"vert-origin-x", Number},
    {"vert-origin-y", Number}, {"x-height", Number}, {"z", Number},
    // Verbatim
    {"baseProfile", Verbatim}, {"description", Verbatim}, {"title", Verbatim},
    // AttributeName
    {"attributeName", AttributeName},
    // Url
    {"arcrole", Url}, {"base", Url}, {"color-profile", Url}, {"href", Url}, {"role", Url},
    {"xmlns", Url},
    // FuncIri
    {"clip", FuncIri}, {"clip-path", FuncIri}, {"cursor", FuncIri}, {"fill", FuncIri},
    {"filter", FuncIri}, {"marker-end", FuncIri}, {"marker-mid", FuncIri},
    {"marker-start", FuncIri}, {"mask", FuncIri}, {"stroke", FuncIri}, {"to", FuncIri},
    // Style
    {"style", Style},
    // clang-format on
}};

// The listed entries, each with what the instantiation budget, the driver and
// the attribute order need of it.
constexpr std::array<AttributeEntry, kAttributeTableSize> kAttributeEntries = [] {
  std::array<AttributeEntry, kAttributeTableSize> entries = kListedEntries;
  for (AttributeEntry& entry : entries) {
    entry.budget_role = attribute_role(entry.name);
    entry.kept_when_plain = entry.kind <= Number && entry.name != "color";
    entry.is_href = entry.name == "href";
    entry.is_css = entry.kind == FuncIri || entry.kind == Style;
    entry.order_key = name_order_key(entry.name);
    std::size_t before = 0;
    for (const AttributeEntry& other : kListedEntries) before += other.name < entry.name ? 1 : 0;
    entry.order_rank = static_cast<std::uint8_t>(before);
  }
  return entries;
}();

// Every name the budget reads is one the table keeps: a name outside it is
// dropped (aria-* and data-* names aside, none of which the budget reads).
constexpr bool holds_every_budget_name() {
  std::size_t roles = 0;
  for (const AttributeEntry& entry : kAttributeEntries) roles += entry.budget_role != kNoRole ? 1 : 0;
  return roles == 2 + std::size(kBudgetReadNames) + std::size(kBudgetCssNames);
}

static_assert(holds_every_budget_name(), "a name the instantiation budget reads is missing from the attribute table");

constexpr std::size_t count_kind(AttributeKind kind) {
  return static_cast<std::size_t>(
      std::count_if(kAttributeEntries.begin(), kAttributeEntries.end(),
                    [kind](const AttributeEntry& e) { return e.kind == kind; }));
}

static_assert(count_kind(General) == 116 && count_kind(Keyword) == 59 && count_kind(Number) == 58 &&
                  count_kind(Verbatim) == 3 && count_kind(AttributeName) == 1 &&
                  count_kind(Url) == 6 && count_kind(FuncIri) == 11 && count_kind(Style) == 1,
              "attribute table kinds do not add up");

constexpr bool has_duplicate_name() {
  std::array<std::string_view, kAttributeTableSize> names{};
  std::transform(kAttributeEntries.begin(), kAttributeEntries.end(), names.begin(),
                 [](const AttributeEntry& e) { return e.name; });
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

static_assert(!has_duplicate_name(), "attribute table holds a duplicate name");

// Distinct names have distinct ranks, every one below kNoOrderRank.
static_assert(kAttributeTableSize <= kNoOrderRank, "attribute table too large for a byte's ranks");

}  // namespace

constexpr AttributeTable kAttributeTable = build_constant_name_table<512, 128>(kAttributeEntries);

// The driver looks for a second href only among attributes not kept as received.
static_assert(!kAttributeTable.slot_for("href").kept_when_plain);

static_assert(kAttributeTable.complete, "no perfect hash found for the attribute table");

namespace {

// The table's slot for `color`. On a font start tag HTML's parser reads a
// color attribute as the end of SVG content, so output pasted into a page
// would go on as HTML; color is dropped there and kept everywhere else.
// https://html.spec.whatwg.org/multipage/parsing.html#parsing-main-inforeign
constexpr const AttributeEntry* kColorSlot = &kAttributeTable.slot_for("color");
static_assert(kColorSlot->name == "color");

// The elements on which href may stand.
constexpr bool is_reference_bearing(std::string_view element) {
  return element == "use" || element == "image" || element == "pattern" || element == "feImage" ||
         element == "radialGradient" || element == "linearGradient";
}

// True when every byte lies in 0x01..0x7F. For such a byte neither b nor b - 1
// has the top bit set; for 0x00 and for 0x80..0xFF one of them has. No early
// exit, so the loop vectorises.
constexpr bool is_plain_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    seen |= static_cast<unsigned char>(b | static_cast<unsigned char>(b - 1u));
  }
  return (seen & 0x80u) == 0;
}

// Whether `css` holds a byte that makes the style filter change anything.
bool holds_style_trigger(std::string_view css) {
  static constexpr auto kTrigger = [] {
    std::array<bool, 256> t{};
    t['('] = t['\\'] = t['@'] = true;
    return t;
  }();
  const char* p = css.data();
  const char* const end = p + css.size();
  for (; end - p >= 16; p += 16) {
    if (block_holds<'(', '\\', '@'>(p)) return true;
  }
  bool seen = false;
  for (; p != end; ++p) seen |= kTrigger[static_cast<unsigned char>(*p)];
  return seen;
}

// Unchanged only when the bytes are the received ones and nothing about the
// name needs to change; otherwise the new value ends up in `rewritten`.
AttributeVerdict rebuild_attribute(const xml::XmlAttribute& received, std::string_view value,
                                   std::string& rewritten) {
  const bool same_bytes =
      (value.data() == received.value.data() && value.size() == received.value.size()) ||
      value == received.value;
  if (same_bytes && received.name.ns.empty() && received.name.prefix.empty()) {
    return AttributeVerdict::Unchanged;
  }
  if (value.data() != rewritten.data() || value.size() != rewritten.size()) rewritten.assign(value);
  return AttributeVerdict::Rewritten;
}

// Whether the attribute is written exactly as received when its value is
// left to normalisation: a plain value holds no White_Space but spaces and
// tabs, so without them at its ends it is its own normalised form, and a name
// without prefix or namespace needs no change. This is the answer the full
// path (normalize_value, then rebuild_attribute) gives for such an attribute.
bool is_written_as_received(const xml::XmlAttribute& attribute) {
  const std::string_view value = attribute.value;
  return attribute.plain && attribute.name.ns.empty() && attribute.name.prefix.empty() &&
         (value.empty() || (!is_space_or_tab(value.front()) && !is_space_or_tab(value.back())));
}

}  // namespace

std::optional<AttributeKind> find_attribute_kind(std::string_view local_name) {
  const AttributeEntry* entry = find_attribute(local_name);
  if (entry == nullptr) return std::nullopt;
  return entry->kind;
}

std::span<const AttributeEntry, kAttributeTableSize> attribute_table_entries() {
  return kAttributeEntries;
}

std::string_view normalize_value(std::string_view value, std::string& storage, bool plain) {
  if (plain) {
    // Printable ASCII, spaces and tabs: the only White_Space there is.
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
    return value.substr(begin, end - begin);
  }
  const std::string_view trimmed = trim_white_space(value);
  if (is_plain_ascii(trimmed)) return trimmed;
  // The rebuild starts again from the whole value, so outer White_Space comes
  // out as spaces rather than being trimmed.
  storage.clear();
  for (std::size_t pos = 0, length = 0; pos < value.size(); pos += length) {
    const char32_t c = decode_utf8_or_replacement(value, pos, length);
    if (is_white_space(c)) {
      storage.push_back(' ');
    } else if (c >= 0x01 && c <= 0x7F) {
      storage.push_back(static_cast<char>(c));
    }
  }
  return storage;
}

unsigned css_role_if_kept_as_received(const AttributeEntry& entry, std::string_view value) {
  // A plain value holds no White_Space but spaces and tabs.
  if (!value.empty() && (is_space_or_tab(value.front()) || is_space_or_tab(value.back()))) return kNotKeptAsReceived;
  // Only a value that opens as url(#name) can be one, and it holds "(".
  if (value.starts_with("url(#")) {
    return is_plain_fragment_url_in_plain_value(value) ? entry.budget_role : kNotKeptAsReceived;
  }
  if (holds_style_trigger(value)) return kNotKeptAsReceived;
  return entry.budget_role & static_cast<std::uint8_t>(~kParenRoles);
}

namespace {

// Tells the observer, if there is one, why `attribute` goes; answers Dropped.
AttributeVerdict dropped(const SvgFilter& filter, const xml::XmlAttribute& attribute,
                         std::string_view element_local_name, AttributeDrop why) {
  if (FilterObserver* observer = filter.observer()) {
    observer->attribute_dropped(attribute, element_local_name, why, observer->offset_of(name_start(attribute.name)));
  }
  return AttributeVerdict::Dropped;
}

// Makes the observer, if there is one, place what the value's filters report
// at the attribute when their views are not views of the document.
void observe_value(const SvgFilter& filter, const xml::XmlAttribute& attribute) {
  if (FilterObserver* observer = filter.observer()) observer->set_anchor(name_start(attribute.name), observer->anchor());
}

}  // namespace

// `entry` is the table's entry for the local name, or null. A CSS value
// written without "(" holds no reference, so its budget role loses kParenRoles.
AttributeOutcome filter_attribute(const SvgFilter& filter, const xml::XmlAttribute& attribute,
                                  const AttributeEntry* entry, std::string_view element_local_name,
                                  std::string& rewritten) {
  const std::string_view local = attribute.name.local;
  // The only namespaced attribute kept is XLink's href.
  if (!attribute.name.ns.empty() && (attribute.name.ns != kXlinkNamespace || local != "href")) {
    return {dropped(filter, attribute, element_local_name, AttributeDrop::ForeignNamespace)};
  }
  if (entry == kColorSlot && element_local_name == "font") {
    return {dropped(filter, attribute, element_local_name, AttributeDrop::HtmlBreakout)};
  }

  AttributeKind kind = General;
  std::uint8_t role = kNoRole;
  if (entry != nullptr) {
    kind = entry->kind;
    role = entry->budget_role;
  } else if (local.starts_with("aria-")) {
    kind = General;
  } else if (local.starts_with("data-")) {
    return {AttributeVerdict::Unchanged};
  } else {
    return {dropped(filter, attribute, element_local_name, AttributeDrop::NotInTable)};
  }

  switch (kind) {
    case General:
    case Keyword:
    case Number:
      if (is_written_as_received(attribute)) return {AttributeVerdict::Unchanged, role};
      return {rebuild_attribute(attribute, normalize_value(attribute.value, rewritten, attribute.plain), rewritten),
              role};
    case AttributeName: {
      // Animations may only target attributes whose values are never
      // references or CSS; anything else would bypass those filters.
      const std::optional<AttributeKind> target =
          find_attribute_kind(trim_white_space(attribute.value));
      if (!target || *target > Verbatim) {
        return {dropped(filter, attribute, element_local_name, AttributeDrop::RefusedTarget)};
      }
      return {rebuild_attribute(attribute, normalize_value(attribute.value, rewritten, attribute.plain), rewritten),
              role};
    }
    case Url: {
      if (local == "href" && !is_reference_bearing(element_local_name)) {
        return {dropped(filter, attribute, element_local_name, AttributeDrop::NoReferenceHere)};
      }
      std::string storage;
      const std::string_view value = normalize_value(attribute.value, storage, attribute.plain);
      rewritten.clear();
      if (!sanitize_reference(filter, value, rewritten)) {
        return {dropped(filter, attribute, element_local_name, AttributeDrop::UnsafeReference)};
      }
      if (FilterObserver* observer = filter.observer(); observer != nullptr && rewritten != attribute.value) {
        observer->reference_rewritten(attribute.value, rewritten, observer->offset_of(name_start(attribute.name)));
      }
      return {rebuild_attribute(attribute, rewritten, rewritten), role};
    }
    case FuncIri:
    case Style: {
      // Without "(" there is no url( or image-set(, without "\" no escape and
      // without "@" no @import: the style filter would give the value back
      // unchanged, so it is not run.
      const bool as_received = is_written_as_received(attribute);
      if (as_received && is_plain_fragment_url(attribute.value)) {
        // The observer's place is set as the style filter's run sets it.
        observe_value(filter, attribute);
        return {AttributeVerdict::Unchanged, role};
      }
      std::string_view value =
          as_received ? attribute.value : normalize_value(attribute.value, rewritten, attribute.plain);
      if (!holds_style_trigger(value)) {
        role &= static_cast<std::uint8_t>(~kParenRoles);
        return {as_received ? AttributeVerdict::Unchanged : rebuild_attribute(attribute, value, rewritten), role};
      }
      observe_value(filter, attribute);
      std::string storage;
      if (value.data() == rewritten.data()) {
        storage.assign(value);
        value = storage;
      }
      rewritten.clear();
      sanitize_style(filter, value, rewritten);
      return {rebuild_attribute(attribute, rewritten, rewritten), role};
    }
    case Verbatim:
      break;
  }
  return {AttributeVerdict::Unchanged, role};
}

}  // namespace svg_sift::filter
