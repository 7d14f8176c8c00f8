// Renders the reader's event sequence as one compact line for comparisons.
#pragma once

#include <string>
#include <string_view>

#include "xml/reader.hpp"

namespace svg_sift::xml::testing {

// Builds `prefix:local{ns}`, adding the prefix part only for a non-empty prefix and the braces
// only for a non-empty namespace; e.g. prefix p, local g, namespace u gives `p:g{u}`, while an
// unprefixed, unbound `a` stays `a`.
inline std::string render_name(const QualifiedName& n) {
  std::string s;
  if (!n.prefix.empty()) s.append(n.prefix).append(":");
  s.append(n.local);
  if (!n.ns.empty()) s.append("{").append(n.ns).append("}");
  return s;
}

// One event: `doc(1.0 UTF-8)`, `<name a="v">` (declarations as `xmlns:p="u"`),
// `</name>`, `c"text"`, `w"text"`, `?target data`, `end`.
inline std::string render_event(const XmlEvent& e) {
  std::string s;
  switch (e.kind) {
    case EventKind::StartDocument:
      s.append("doc(").append(e.version).append(" ").append(e.encoding);
      // Standalone is shown only when it is Yes or No, so any other value leaves the form `doc(1.0
      // UTF-8)` that the tests compare against.
      if (e.standalone == Standalone::Yes) s.append(" yes");
      if (e.standalone == Standalone::No) s.append(" no");
      s.append(")");
      break;
    case EventKind::EndDocument: s = "end"; break;
    case EventKind::ProcessingInstruction:
      s.append("?").append(e.pi_target);
      // The space and data follow only when `pi_has_data` is set, so a PI with no data renders as
      // `?p` and one with empty data as `?p ` with a trailing space.
      if (e.pi_has_data) s.append(" ").append(e.pi_data);
      break;
    case EventKind::StartElement:
      s.append("<").append(render_name(e.name));
      for (const NamespaceBinding& b : e.declarations) {
        // Declarations come before attributes, and an empty prefix renders as a default
        // declaration, ` xmlns="u"`.
        s.append(b.prefix.empty() ? " xmlns" : " xmlns:").append(b.prefix).append("=\"").append(b.uri).append("\"");
      }
      for (const XmlAttribute& a : e.attributes) {
        s.append(" ").append(render_name(a.name)).append("=\"").append(a.value).append("\"");
      }
      s.append(">");
      break;
    case EventKind::EndElement: s.append("</").append(render_name(e.name)).append(">"); break;
    case EventKind::Characters: s.append("c\"").append(e.text).append("\""); break;
    case EventKind::Whitespace: s.append("w\"").append(e.text).append("\""); break;
    // CDATA sections and comments render by kind only, so their text never affects a comparison.
    case EventKind::CData: s.append("cdata"); break;
    case EventKind::Comment: s.append("comment"); break;
  }
  return s;
}

// Every event up to EndDocument or a failure (rendered `ERROR`), joined by " ".
inline std::string render(std::string_view input, const ReaderLimits& limits = {}) {
  XmlReader reader(input, limits);
  std::string out;
  // The 100000-event cap ends the loop if the reader neither fails nor reaches EndDocument, and
  // `...` marks that cut.
  for (int i = 0; i < 100000; ++i) {
    const XmlEvent* e = reader.next_event();
    // The separator goes before every event after the first, including before ERROR, so a failure
    // on the first call renders as just `ERROR`.
    if (!out.empty()) out.append(" ");
    if (e == nullptr) return out.append("ERROR");
    out.append(render_event(*e));
    if (e->kind == EventKind::EndDocument) return out;
  }
  return out.append("...");
}

// Whether the whole document reads without failure.
inline bool reads(std::string_view input, const ReaderLimits& limits = {}) {
  XmlReader reader(input, limits);
  // Unlike `render`, this loop has no cap and stops only on a null event (failure) or EndDocument.
  for (;;) {
    const XmlEvent* e = reader.next_event();
    if (e == nullptr) return false;
    if (e->kind == EventKind::EndDocument) return true;
  }
}

}  // namespace svg_sift::xml::testing
