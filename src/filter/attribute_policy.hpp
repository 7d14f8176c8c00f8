// The attribute table and the value normalisation behind filter_attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

struct AttributeEntry {
  std::string_view name;
  AttributeKind kind;
  // What the instantiation budget needs of the attribute (AttributeRole).
  std::uint8_t budget_role = 0;
};

inline constexpr std::size_t kAttributeTableSize = 255;

// The kind of an allowed attribute local name (exact bytes), or nullopt.
std::optional<AttributeKind> find_attribute_kind(std::string_view local_name);

// Every (name, kind) pair of the table, in its source order.
std::span<const AttributeEntry, kAttributeTableSize> attribute_table_entries();

// Trims White_Space and, when the rest holds anything outside U+0001..U+007F,
// rebuilds the whole received value into `storage` (White_Space to one space,
// other ASCII kept, everything else removed). Answers a sub-range of `value`
// or a view of `storage`. `plain` says the reader found the value plain
// ASCII already, which spares the check.
std::string_view normalize_value(std::string_view value, std::string& storage, bool plain = false);

}  // namespace svg_sift::filter
