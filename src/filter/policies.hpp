// The filter's policies: which elements and attributes survive, and how
// references and CSS text are reduced. None of them fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/event.hpp"

namespace svg_sift::filter {

class SvgFilter;
struct AttributeEntry;

using xml::kSvgNamespace;
using xml::kXlinkNamespace;

// References are resolved against this base, so that relative ones stay
// recognisable: their path begins with kRelpathPrefix.
inline constexpr std::string_view kRelativeBase = "https://127.0.0.1/__relpath_prefix__/";
inline constexpr std::string_view kRelpathPrefix = "/__relpath_prefix__/";

enum class ElementVerdict : std::uint8_t { Allowed, StyleSheet, NotAllowed };

ElementVerdict classify_element(const xml::QualifiedName& name);

enum class AttributeVerdict : std::uint8_t { Unchanged, Rewritten, Dropped };

// A verdict, and for a kept attribute what the instantiation budget needs of
// it as written (AttributeRole bits): found with the attribute's table entry,
// so that the budget need not look the name up again.
struct AttributeOutcome {
  AttributeVerdict verdict;
  std::uint8_t budget_role = 0;
};

// `entry` is the attribute table's entry for the attribute's local name
// (find_attribute), or null. On Rewritten the new value is left in
// `rewritten` (replacing its contents); the attribute is then written with
// the received local name, no prefix and no namespace.
AttributeOutcome filter_attribute(const SvgFilter& filter, const xml::XmlAttribute& attribute,
                                  const AttributeEntry* entry, std::string_view element_local_name,
                                  std::string& rewritten);

// Reduces a reference to a relative one (or keeps an allowed data: URL): the
// shortcuts of reference_shortcuts.cpp, then the policy of references.cpp.
// Appends the answer to `out` and answers true, or answers false (drop) and
// leaves `out` unchanged.
bool sanitize_reference(const SvgFilter& filter, std::string_view reference, std::string& out);
// The same answer, always through the URL parser, without sanitize_reference's
// shortcuts (reference_shortcuts.cpp); the tests hold the shortcuts to it.
bool sanitize_reference_by_parser(const SvgFilter& filter, std::string_view reference,
                                  std::string& out);
// The data: branch of both: whether the filter's hook keeps the data: URL
// whose serialization without fragment is given.
bool keeps_data_url(const SvgFilter& filter, std::string_view serialized_without_fragment);

// Filters CSS text: references through sanitize_reference, no escapes, no
// @import. Appends the answer to `out`.
void sanitize_style(const SvgFilter& filter, std::string_view css, std::string& out);

}  // namespace svg_sift::filter
