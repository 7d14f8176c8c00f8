// The XML pull reader: decodes the input, checks well-formedness and
// namespaces, resolves references and entities, and enforces the limits.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/limits.hpp"
#include "xml/event.hpp"
#include "xml/read_error.hpp"

// The reader is built with its fast paths everywhere; the differential test
// also builds it without them (SVG_SIFT_READER_GENERAL_ONLY) as the oracle
// they must agree with, in a namespace of its own so that both link together.
#if defined(SVG_SIFT_READER_GENERAL_ONLY)
#define SVG_SIFT_READER_NAMESPACE general_paths
#else
#define SVG_SIFT_READER_NAMESPACE fast_paths
#endif

namespace svg_sift::xml {
inline namespace SVG_SIFT_READER_NAMESPACE {

// The limits the reader enforces. The filter always uses these defaults; tests
// lower the two byte-count limits to reach their boundaries with small inputs.
struct ReaderLimits {
  std::size_t max_name_bytes = limits::kMaxNameBytes;
  std::size_t max_attributes = limits::kMaxAttributesPerElement;
  std::size_t max_attribute_value_bytes = limits::kMaxAttributeValueBytes;
  std::size_t max_data_bytes = limits::kMaxDataBytes;
  std::size_t max_entity_expansions = limits::kMaxEntityExpansions;
  std::size_t max_pending_expansion_chars = limits::kMaxPendingExpansionChars;
  std::size_t max_expansion_total_chars = limits::kMaxExpansionTotalChars;
  std::size_t max_expansion_ratio = limits::kMaxExpansionRatio;
};

class XmlReaderImpl;

class XmlReader {
 public:
  // `input` is the whole document; it must outlive the reader.
  explicit XmlReader(std::string_view input, const ReaderLimits& limits = {});
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Starts over on `input`, as a new reader would, reusing this one's storage.
  void reset(std::string_view input);

  // The next event, or nullptr on failure (then error() says why). Once
  // EndDocument or a failure has been answered, every later call answers the
  // same again. The event and its views stay valid until the next call.
  const XmlEvent* next_event();
  const XmlReadError& error() const;

  // For a caller that has handled an empty element's end from its StartElement
  // event (empty_element set), the last event: the event after that element's
  // EndElement, which is skipped. At any other time, the same as next_event().
  const XmlEvent* next_event_after_empty_end();

  // Every binding in scope at the element of the last StartElement event,
  // built-ins (empty prefix, xml, xmlns) included, in byte order of the
  // prefixes. Costs O(bindings in scope); for tests and tools, not the hot path.
  void in_scope_bindings(std::vector<NamespaceBinding>& out) const;

  // The document as decoded (UTF-8), once StartDocument has been answered:
  // names and unchanged values of events are views into it. And the offset in
  // it that reading has reached, outside any entity's replacement text. Both
  // are for tools that point users at a place in the input.
  std::string_view document_text() const;
  std::size_t document_offset() const;

 private:
  std::unique_ptr<XmlReaderImpl> impl_;
};

}  // namespace SVG_SIFT_READER_NAMESPACE
}  // namespace svg_sift::xml
