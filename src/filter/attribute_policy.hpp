// The attribute table and the value normalisation behind filter_attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_block.hpp"
#include "common/constant_name_table.hpp"
#include "xml/event.hpp"

namespace svg_sift::filter {

// How the value of an allowed attribute is treated. General, Keyword and
// Number are told apart only by the table; FuncIri and Style likewise.
enum class AttributeKind : std::uint8_t {
  General,
  Keyword,
  Number,
  Verbatim,       // written exactly as received
  AttributeName,  // must name an attribute of kind General to Verbatim
  Url,            // a reference, reduced by sanitize_reference
  FuncIri,        // CSS text that may hold url(...), through sanitize_style
  Style,          // a CSS declaration list, through sanitize_style
};

// The first eight bytes of a name as one number, most significant first and
// padded with zeros: names compare in byte order as these numbers do, unless
// they share their first eight bytes (no name holds a zero byte, so a name
// that begins another still comes first).
constexpr std::uint64_t name_order_key(std::string_view name) {
  if (!std::is_constant_evaluated() && name.size() >= 8) return load_be64(name.data());
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  }
  return key;
}

// The order_rank of a name outside the attribute table.
inline constexpr std::uint8_t kNoOrderRank = 0xFF;

struct AttributeEntry {
  std::string_view name;
  AttributeKind kind;
  // What the instantiation budget needs of the attribute (AttributeRole).
  std::uint8_t budget_role = 0;
  // Whether a plain value without a space or tab at either end is written as
  // received, whatever the element: General, Keyword and Number, but color,
  // which one element drops.
  bool kept_when_plain = false;
  // Whether the name is href, of which a start tag keeps only the first.
  bool is_href = false;
  // Whether the value is CSS text (FuncIri or Style), which the style filter
  // gives back unchanged when it holds no "(", "\" or "@", or is url(#name).
  bool is_css = false;
  // The name's place among the table's names in byte order.
  std::uint8_t order_rank = kNoOrderRank;
  std::uint64_t order_key = 0;  // name_order_key(name)
};

inline constexpr std::size_t kAttributeTableSize = 255;

// 255 names in 512 slots and 128 buckets: a lookup is one hash and one compare.
using AttributeTable = ConstantNameTable<AttributeEntry, 512, 128>;
extern const AttributeTable kAttributeTable;

// The table's entry for a local name (exact bytes), or null. Each attribute
// of a start tag is looked up once, and its entry serves the policy, the
// instantiation budget and the attribute order.
SVG_SIFT_ALWAYS_INLINE const AttributeEntry* find_attribute(std::string_view local_name) {
  return kAttributeTable.find(local_name);
}

// The kind of an allowed attribute local name (exact bytes), or nullopt.
std::optional<AttributeKind> find_attribute_kind(std::string_view local_name);

constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Whether filter_attribute would keep `attribute`, whose table entry is
// `entry` (or null), exactly as received, answered without it for the
// commonest attribute: a kind left to normalisation, without namespace or
// prefix, whose plain value holds no White_Space but spaces and tabs and so, without them
// at its ends, is its own normalised form. False promises nothing.
// filter_throughput on the corpus: 4.5% fewer instructions than filter_attribute for all.
SVG_SIFT_ALWAYS_INLINE bool is_kept_as_received(const AttributeEntry* entry, const xml::XmlAttribute& attribute) {
  if (entry == nullptr || !entry->kept_when_plain || !attribute.plain ||
      (attribute.name.ns.size() | attribute.name.prefix.size()) != 0) {
    return false;
  }
  // In a plain value the only bytes up to the space are spaces and tabs.
  const std::string_view value = attribute.value;
  return value.empty() ||
         (static_cast<unsigned char>(value.front()) > ' ' && static_cast<unsigned char>(value.back()) > ' ');
}

// The budget role filter_attribute answers for a plain CSS value (FuncIri or
// Style, XmlAttribute::plain) that it keeps exactly as received without a
// look from the style filter, or kNotKeptAsReceived: for a value without "(",
// "\" and "@", the entry's role without the roles of a reference; for
// url(#name), the entry's role.
inline constexpr unsigned kNotKeptAsReceived = 0x100;
unsigned css_role_if_kept_as_received(const AttributeEntry& entry, std::string_view value);

// Whether filter_attribute would keep `attribute`, a CSS value of the table
// (`entry`, not null, is_css), exactly as received, when no observer is
// told where its value stands; the answer is its budget role, or
// kNotKeptAsReceived, which promises nothing.
// peer_throughput filter on the corpus (callgrind): 1.5 million instructions a pass fewer than filter_attribute.
SVG_SIFT_ALWAYS_INLINE unsigned css_kept_as_received(const AttributeEntry& entry, const xml::XmlAttribute& attribute) {
  if (!attribute.plain || (attribute.name.ns.size() | attribute.name.prefix.size()) != 0) return kNotKeptAsReceived;
  return css_role_if_kept_as_received(entry, attribute.value);
}

// Every (name, kind) pair of the table, in its source order.
std::span<const AttributeEntry, kAttributeTableSize> attribute_table_entries();

// Trims White_Space and, when the rest holds anything outside U+0001..U+007F,
// rebuilds the whole received value into `storage` (White_Space to one space,
// other ASCII kept, everything else removed). Answers a sub-range of `value`
// or a view of `storage`. `plain` says the reader found the value plain
// ASCII already, which spares the check.
std::string_view normalize_value(std::string_view value, std::string& storage, bool plain = false);

}  // namespace svg_sift::filter
