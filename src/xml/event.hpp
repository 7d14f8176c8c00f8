// Events exchanged between the XML reader, the filter driver and the XML writer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace svg_sift::xml {

// A name as read: the prefix is empty when the name has no colon (XML names
// cannot start with one), the namespace is empty when the name has none.
struct QualifiedName {
  std::string_view local;
  std::string_view prefix;
  std::string_view ns;
};

// One attribute; the value has its references resolved and is otherwise
// exactly as written (no normalisation of any kind).
struct XmlAttribute {
  QualifiedName name;
  std::string_view value;
  // Set by the reader when the value is plain: printable ASCII, spaces and
  // tabs only, and none of & < > " '. Such a value is written as it stands.
  // False promises nothing; a value made anywhere else leaves it false.
  bool plain = false;
  // Set by the reader when the name stands in its input as the writer writes
  // it: one space (0x20) right before it and `="` right after it. With a
  // plain value, which then ends at the closing `"`, the attribute's bytes
  // from that space to that quote are exactly the writer's. Whoever sets it
  // promises those bytes; a copy that changes the name or the value must
  // clear it.
  bool as_written = false;
};

// The SVG 1.1 namespace name and the XLink namespace name: nearly every
// document read here binds the first, as the default, on its root.
inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// One namespace binding; the empty prefix stands for the default namespace.
struct NamespaceBinding {
  std::string_view prefix;
  std::string_view uri;
};

enum class EventKind : std::uint8_t {
  StartDocument,
  EndDocument,
  ProcessingInstruction,
  StartElement,
  EndElement,
  Characters,
  Whitespace,
  CData,
  Comment,
};

enum class Standalone : std::uint8_t { Absent, Yes, No };

// One event. Only the fields of its kind are meaningful. Every view stays valid
// until the next call into the reader that produced the event.
struct XmlEvent {
  EventKind kind = EventKind::StartDocument;

  // StartDocument
  std::string_view version;
  std::string_view encoding;
  Standalone standalone = Standalone::Absent;

  // ProcessingInstruction
  std::string_view pi_target;
  std::string_view pi_data;
  bool pi_has_data = false;

  // StartElement and EndElement
  QualifiedName name;
  // StartElement: the tag was empty ("<a/>"), so its EndElement comes next,
  // unless the caller skips it with XmlReader::next_event_after_empty_end().
  bool empty_element = false;
  // StartElement: attributes in document order.
  std::span<const XmlAttribute> attributes;
  // StartElement: the namespace declarations this start tag itself makes, in
  // document order. The full in-scope map is available from the reader on
  // request; it is not built per tag, so a start tag costs the same whatever
  // the number of bindings in scope.
  std::span<const NamespaceBinding> declarations;

  // Characters, Whitespace, CData, Comment
  std::string_view text;
};

}  // namespace svg_sift::xml
