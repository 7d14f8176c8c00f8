// The filter's policies: which elements and attributes survive, and how
// references and CSS text are reduced. None of them fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/constant_name_table.hpp"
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

struct ElementEntry {
  std::string_view name;
  ElementVerdict verdict = ElementVerdict::NotAllowed;
};

// 83 names in 256 slots and 64 buckets: a lookup is one hash and one compare.
using ElementTable = ConstantNameTable<ElementEntry, 256, 64>;
extern const ElementTable kElementTable;

// classify_element's answer for a name in the SVG namespace, by its local
// name alone.
SVG_SIFT_ALWAYS_INLINE ElementVerdict classify_svg_element(std::string_view local) {
  const ElementEntry* entry = kElementTable.find(local);
  return entry != nullptr ? entry->verdict : ElementVerdict::NotAllowed;
}

// classify_element over the elements of one document, which nearly all take
// their namespace name from one binding: the name's address, once its bytes
// are found to be the SVG namespace's, settles the namespace of every later
// element without a comparison. Only an address that holds the same bytes
// for the whole run is kept: one in the document itself, or the constant.
// peer_throughput filter on the corpus (callgrind): 0.8 million instructions a pass fewer than classify_element.
class ElementClassifier {
 public:
  // Starts on a document: `input` must outlive the classifier's use on it.
  void reset(std::string_view input) {
    input_begin_ = reinterpret_cast<std::uintptr_t>(input.data());
    input_end_ = input_begin_ + input.size();
    svg_ns_ = kSvgNamespace.data();
  }

  SVG_SIFT_ALWAYS_INLINE ElementVerdict classify(const xml::QualifiedName& name) {
    if (name.ns.data() != svg_ns_ || name.ns.size() != kSvgNamespace.size()) return classify_and_remember(name);
    // Names met before answer from a small cache, without the table's hash:
    // the few names of a document repeat (stop, path), and more than nine
    // elements in ten of the corpus find theirs there.
    // peer_throughput filter on the corpus (callgrind): 1.1 million instructions a pass fewer than the table alone.
    const constant_name_table::NameWords words = constant_name_table::name_words(name.local);
    const std::size_t size = name.local.size();
    Recent& recent = recent_[((words.head ^ words.tail ^ size) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    if (recent.is(words, size)) return recent.verdict;
    const ElementVerdict verdict = classify_svg_element(name.local);
    // The words and the length tell names of up to sixteen bytes apart.
    if (size <= 16) recent = Recent{words, size, verdict};
    return verdict;
  }

 private:
  // A local name of up to sixteen bytes and its verdict in the SVG namespace.
  struct Recent {
    constant_name_table::NameWords words;
    std::size_t size = 0;  // an empty name, NotAllowed as the table has it
    ElementVerdict verdict = ElementVerdict::NotAllowed;

    bool is(const constant_name_table::NameWords& w, std::size_t n) const {
      return constant_name_table::same_words(w, n, words, size);
    }
  };

  ElementVerdict classify_and_remember(const xml::QualifiedName& name);

  std::uintptr_t input_begin_ = 0;
  std::uintptr_t input_end_ = 0;
  const char* svg_ns_ = kSvgNamespace.data();
  // Each name has one place. The verdicts depend on the name's bytes alone,
  // so they stay right from one document to the next.
  static constexpr unsigned kRecentBits = 4;
  Recent recent_[std::size_t{1} << kRecentBits];
};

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
