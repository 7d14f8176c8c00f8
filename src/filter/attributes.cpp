// The attribute policy: which attributes of a written element survive, and how values are cleaned.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/observer.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "filter/white_space.hpp"

namespace svg_sift::filter {
namespace {

using enum AttributeKind;

constexpr std::array<AttributeEntry, kAttributeTableSize> kAttributeEntries{{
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

// A perfect hash built at compile time (hash and displace): one hash of the
// name picks a bucket, and the bucket's displacement, chosen so that no two
// names share a slot, turns the same hash into the slot. A lookup is one hash
// and one compare.
constexpr std::size_t kSlotCount = 512;
constexpr std::size_t kBucketCount = 128;
static_assert((kSlotCount & (kSlotCount - 1)) == 0 && (kBucketCount & (kBucketCount - 1)) == 0);

// `N` bytes (four or eight) from `p` as a little-endian number.
template <std::size_t N>
constexpr std::uint64_t load_bytes(const char* p) {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    std::conditional_t<N == 8, std::uint64_t, std::uint32_t> v;
    std::memcpy(&v, p, N);
    return v;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < N; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

// The length and the first and last bytes (eight each, or four each in a
// name of four to seven bytes, overlapping; the first, middle and last in a
// shorter one), mixed by multiplication: a few operations whatever the
// length, where a byte-at-a-time hash multiplies once per byte. Names up to
// sixteen bytes are thus wholly covered; two longer names alike in all of it
// would share a hash, which the table's construction below rejects.
constexpr std::uint64_t hash_name(std::string_view name, std::uint64_t seed) {
  const std::size_t n = name.size();
  const char* p = name.data();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (n >= 8) {
    head = load_bytes<8>(p);
    tail = load_bytes<8>(p + n - 8);
  } else if (n >= 4) {
    head = load_bytes<4>(p);
    tail = load_bytes<4>(p + n - 4);
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) -> std::uint64_t {
      return static_cast<unsigned char>(p[i]);
    };
    head = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  }
  std::uint64_t hash = (head ^ seed) * 0x9E3779B97F4A7C15ull;
  hash ^= (tail + n) * 0xC2B2AE3D27D4EB4Full;
  hash ^= hash >> 29;
  hash *= 0x94D049BB133111EBull;
  return hash ^ (hash >> 32);
}

constexpr std::size_t bucket_of(std::uint64_t hash) { return (hash >> 40) & (kBucketCount - 1); }

constexpr std::size_t slot_of(std::uint64_t hash, std::uint16_t displacement) {
  return (static_cast<std::size_t>(hash) ^ displacement) & (kSlotCount - 1);
}

struct AttributeSlots {
  std::array<AttributeEntry, kSlotCount> slots{};  // an empty name marks a free slot
  std::array<std::uint16_t, kBucketCount> displacements{};
  std::uint64_t seed = 0;
  bool complete = false;
};

// Places every entry with the given seed; `complete` stays false when some
// bucket finds no displacement that fits.
constexpr AttributeSlots place_entries(std::uint64_t seed) {
  AttributeSlots table;
  table.seed = seed;
  std::array<std::uint64_t, kAttributeTableSize> hashes{};
  std::array<std::size_t, kBucketCount> bucket_sizes{};
  std::size_t largest = 0;
  for (std::size_t i = 0; i < kAttributeTableSize; ++i) {
    hashes[i] = hash_name(kAttributeEntries[i].name, seed);
    largest = std::max(largest, ++bucket_sizes[bucket_of(hashes[i])]);
  }
  // Crowded buckets first, while the table still has room.
  for (std::size_t size = largest; size > 0; --size) {
    for (std::size_t bucket = 0; bucket < kBucketCount; ++bucket) {
      if (bucket_sizes[bucket] != size) continue;
      bool placed = false;
      for (std::size_t d = 0; d < kSlotCount && !placed; ++d) {
        const auto displacement = static_cast<std::uint16_t>(d);
        std::array<std::size_t, kAttributeTableSize> taken{};
        std::size_t taken_count = 0;
        bool fits = true;
        for (std::size_t i = 0; i < kAttributeTableSize && fits; ++i) {
          if (bucket_of(hashes[i]) != bucket) continue;
          const std::size_t slot = slot_of(hashes[i], displacement);
          if (!table.slots[slot].name.empty()) fits = false;
          for (std::size_t t = 0; t < taken_count && fits; ++t) fits = taken[t] != slot;
          taken[taken_count++] = slot;
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < kAttributeTableSize; ++i) {
          if (bucket_of(hashes[i]) == bucket)
            table.slots[slot_of(hashes[i], displacement)] = kAttributeEntries[i];
        }
        table.displacements[bucket] = displacement;
        placed = true;
      }
      if (!placed) return table;
    }
  }
  table.complete = true;
  return table;
}

constexpr AttributeSlots kAttributeSlots = [] {
  for (std::uint64_t seed = 0; seed < 16; ++seed) {
    AttributeSlots table = place_entries(seed);
    if (table.complete) return table;
  }
  return AttributeSlots{};
}();

static_assert(kAttributeSlots.complete, "no perfect hash found for the attribute table");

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

// The table's entry for a local name, or null; inlined into the per-attribute
// path, where a call and an optional cost as much as the probe.
[[gnu::always_inline]] inline const AttributeEntry* lookup_attribute(std::string_view local_name) {
  const std::uint64_t hash = hash_name(local_name, kAttributeSlots.seed);
  const AttributeEntry& entry =
      kAttributeSlots.slots[slot_of(hash, kAttributeSlots.displacements[bucket_of(hash)])];
  // Free slots hold an empty name, and no local name is empty.
  if (entry.name.empty() || !bytes_equal(entry.name, local_name)) return nullptr;
  return &entry;
}

constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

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
  const AttributeEntry* entry = lookup_attribute(local_name);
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
  for (std::size_t pos = 0; pos < value.size();) {
    const DecodedChar c = decode_utf8(value, pos);
    pos += c.length;
    if (is_white_space(c.code)) {
      storage.push_back(' ');
    } else if (c.code >= 0x01 && c.code <= 0x7F) {
      storage.push_back(static_cast<char>(c.code));
    }
  }
  return storage;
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

AttributeVerdict filter_attribute_in_full(const SvgFilter& filter,
                                          const xml::XmlAttribute& attribute,
                                          std::string_view element_local_name,
                                          std::string& rewritten, const AttributeEntry* entry);

// A name without namespace outside the table. As in filter_attribute_in_full,
// data-* is kept as received, aria-* is taken as General and every other name
// is dropped; only aria-* goes on there. Out of line, so that the table
// attributes' path keeps its few registers.
[[gnu::noinline]] AttributeVerdict filter_unlisted_attribute(const SvgFilter& filter,
                                                             const xml::XmlAttribute& attribute,
                                                             std::string_view element_local_name,
                                                             std::string& rewritten) {
  const std::string_view local = attribute.name.local;
  if (local.starts_with("data-")) return AttributeVerdict::Unchanged;
  if (!local.starts_with("aria-")) return dropped(filter, attribute, element_local_name, AttributeDrop::NotInTable);
  return filter_attribute_in_full(filter, attribute, element_local_name, rewritten, nullptr);
}

}  // namespace

// The common case, a table attribute without namespace whose value is
// written as received, is settled here; a name without namespace outside the
// table goes to filter_unlisted_attribute, and everything else, and
// everything that needs more registers, goes on in filter_attribute_in_full.
AttributeVerdict filter_attribute(const SvgFilter& filter, const xml::XmlAttribute& attribute,
                                  std::string_view element_local_name, std::string& rewritten) {
  if (attribute.name.ns.empty()) {
    const AttributeEntry* entry = lookup_attribute(attribute.name.local);
    if (entry == nullptr) return filter_unlisted_attribute(filter, attribute, element_local_name, rewritten);
    if ((entry->kind == General || entry->kind == Keyword || entry->kind == Number) &&
        is_written_as_received(attribute)) {
      return AttributeVerdict::Unchanged;
    }
    return filter_attribute_in_full(filter, attribute, element_local_name, rewritten, entry);
  }
  return filter_attribute_in_full(filter, attribute, element_local_name, rewritten,
                                  lookup_attribute(attribute.name.local));
}

namespace {

// `entry` is the table's entry for the local name, or null.
[[gnu::noinline]] AttributeVerdict filter_attribute_in_full(const SvgFilter& filter,
                                                            const xml::XmlAttribute& attribute,
                                                            std::string_view element_local_name,
                                                            std::string& rewritten,
                                                            const AttributeEntry* entry) {
  const std::string_view local = attribute.name.local;
  // The only namespaced attribute kept is XLink's href.
  if (!attribute.name.ns.empty() && (attribute.name.ns != kXlinkNamespace || local != "href")) {
    return dropped(filter, attribute, element_local_name, AttributeDrop::ForeignNamespace);
  }

  AttributeKind kind = General;
  if (entry != nullptr) {
    kind = entry->kind;
  } else if (local.starts_with("aria-")) {
    kind = General;
  } else if (local.starts_with("data-")) {
    return AttributeVerdict::Unchanged;
  } else {
    return dropped(filter, attribute, element_local_name, AttributeDrop::NotInTable);
  }

  switch (kind) {
    case General:
    case Keyword:
    case Number:
      if (is_written_as_received(attribute)) return AttributeVerdict::Unchanged;
      return rebuild_attribute(attribute, normalize_value(attribute.value, rewritten, attribute.plain), rewritten);
    case AttributeName: {
      // Animations may only target attributes whose values are never
      // references or CSS; anything else would bypass those filters.
      const std::optional<AttributeKind> target =
          find_attribute_kind(trim_white_space(attribute.value));
      if (!target || *target > Verbatim) {
        return dropped(filter, attribute, element_local_name, AttributeDrop::RefusedTarget);
      }
      return rebuild_attribute(attribute, normalize_value(attribute.value, rewritten, attribute.plain), rewritten);
    }
    case Url: {
      if (local == "href" && !is_reference_bearing(element_local_name)) {
        return dropped(filter, attribute, element_local_name, AttributeDrop::NoReferenceHere);
      }
      std::string storage;
      const std::string_view value = normalize_value(attribute.value, storage, attribute.plain);
      rewritten.clear();
      if (!sanitize_reference(filter, value, rewritten)) {
        return dropped(filter, attribute, element_local_name, AttributeDrop::UnsafeReference);
      }
      if (FilterObserver* observer = filter.observer(); observer != nullptr && rewritten != attribute.value) {
        observer->reference_rewritten(attribute.value, rewritten, observer->offset_of(name_start(attribute.name)));
      }
      return rebuild_attribute(attribute, rewritten, rewritten);
    }
    case FuncIri:
    case Style: {
      // Without "(" there is no url( or image-set(, without "\" no escape and
      // without "@" no @import: the style filter would give the value back
      // unchanged, so it is not run.
      const bool as_received = is_written_as_received(attribute);
      std::string_view value =
          as_received ? attribute.value : normalize_value(attribute.value, rewritten, attribute.plain);
      if (!holds_style_trigger(value)) {
        return as_received ? AttributeVerdict::Unchanged : rebuild_attribute(attribute, value, rewritten);
      }
      observe_value(filter, attribute);
      std::string storage;
      if (value.data() == rewritten.data()) {
        storage.assign(value);
        value = storage;
      }
      rewritten.clear();
      sanitize_style(filter, value, rewritten);
      return rebuild_attribute(attribute, rewritten, rewritten);
    }
    case Verbatim:
      break;
  }
  return AttributeVerdict::Unchanged;
}

}  // namespace
}  // namespace svg_sift::filter
