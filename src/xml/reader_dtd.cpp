// The reader's document type declaration: the internal subset's entity
// declarations are read and kept, everything else in it is checked and
// skipped, nothing external is fetched.
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "xml/char_classes.hpp"
#include "xml/reader_impl.hpp"

namespace svg_sift::xml {
inline namespace SVG_SIFT_READER_NAMESPACE {

// Document type declaration: https://www.w3.org/TR/xml/#NT-doctypedecl

bool XmlReaderImpl::doctype() {
  // Set before any check can fail.
  seen_doctype_ = true;
  doctype_start_ = cur_;
  doctype_replacement_bytes_ = 0;
  // cur_ is at "<!DOCTYPE", nine bytes, so p starts just past the keyword; white space must follow
  // it.
  const char* p = cur_ + 9;
  // At the end of input the kind comes from end_of_input_kind (Encoding when decoding failed and
  // no frame is open, else Structure); any other byte there is a Syntax error.
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  Name name;
  if (!scan_name(p, name, false)) return false;
  const bool spaced = skip_space(p);
  // An external ID is looked for only after white space, so "<!DOCTYPE svgSYSTEM" scans one longer
  // name instead.
  if (spaced && (starts_with(p, end_, "SYSTEM") || starts_with(p, end_, "PUBLIC"))) {
    // require_system is true: a PUBLIC ID here must be followed by its system literal.
    if (!external_id(p, true)) return false;
    skip_space(p);
  }
  // internal_subset reads from cur_, so the position is stored before it is called.
  cur_ = p;
  if (p < end_ && *p == '[') {
    cur_ = p + 1;
    if (!internal_subset()) return false;
    p = cur_;
    skip_space(p);
  }
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != '>') return failed(ReadErrorKind::Syntax, p);
  cur_ = p + 1;
  // Checked once more after '>' to cover the bytes read since the subset's last check, or the
  // whole declaration when there is no subset.
  return check_doctype_length();
}

bool XmlReaderImpl::check_doctype_length() {
  // document_position stays in the document while replacement text is read, so the expansions are
  // added separately. Example: a declaration spanning 100 input bytes that expanded a 40-byte
  // parameter entity counts 140.
  const auto read = static_cast<std::size_t>(document_position() - doctype_start_) + doctype_replacement_bytes_;
  if (read > limits_.max_data_bytes) return failed(ReadErrorKind::Limit);
  return true;
}

// intSubset: https://www.w3.org/TR/xml/#NT-intSubset; cur_ is after '['.
bool XmlReaderImpl::internal_subset() {
  for (;;) {
    // Checked on every step, so an overlong subset fails as soon as it passes the limit rather
    // than at its end.
    if (!check_doctype_length()) return false;
    if (cur_ == end_) {
      // The end of a frame is the end of a parameter entity's replacement text: the input below it
      // is taken back and reading goes on. Only the document's own end is a failure.
      if (pop_finished_frame()) continue;
      return failed(end_of_input_kind());
    }
    const char c = *cur_;
    if (chars::is_space(c)) {
      ++cur_;
      continue;
    }
    if (c == ']') {
      // The subset must be closed in the document itself, not inside replacement text.
      if (!frames_.empty()) return failed(ReadErrorKind::Syntax);
      ++cur_;
      return true;
    }
    if (c == '%') {
      const char* p = cur_;
      const Entity* entity = nullptr;
      if (!parameter_reference(p, entity)) return false;
      cur_ = p;
      // An empty value, such as an external entity's, expands to nothing: no frame is pushed and
      // no expansion is counted.
      if (entity->value.empty()) continue;
      // The limits are checked before the frame is pushed. push_frame saves cur_, which is already
      // past the ';', so reading resumes after the reference.
      if (!start_expansion(*entity, p)) return false;
      doctype_replacement_bytes_ += entity->value.size();
      push_frame(entity->value);
      continue;
    }
    if (starts_with(cur_, end_, "<!--")) {
      if (!comment()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<?")) {
      if (!skip_processing_instruction()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<!ENTITY")) {
      if (!entity_declaration()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<!ELEMENT") || starts_with(cur_, end_, "<!ATTLIST") ||
        starts_with(cur_, end_, "<!NOTATION")) {
      if (!skip_declaration()) return false;
      continue;
    }
    // When only this byte is left (for example a lone '<'), the input ended mid-construct;
    // otherwise an unknown markup start or stray byte is Syntax.
    return failed(cur_ + 1 >= end_ ? end_of_input_kind() : ReadErrorKind::Syntax);
  }
}

// PEReference: https://www.w3.org/TR/xml/#NT-PEReference; p is at '%'.
bool XmlReaderImpl::parameter_reference(const char*& p, const Entity*& entity) {
  ++p;
  Name name;
  if (!scan_name(p, name, false)) return false;
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != ';') return failed(ReadErrorKind::Reference, p);
  ++p;
  // Only parameter entities declared earlier are found, so a reference before its declaration
  // fails.
  entity = parameter_entities_.find(name.text);
  if (entity == nullptr) return failed(ReadErrorKind::Reference, p);
  return true;
}

// ELEMENT, ATTLIST and NOTATION declarations are skipped to their closing '>',
// passing over quoted literals.
bool XmlReaderImpl::skip_declaration() {
  // Skipping "<!" reads the keyword as a name, so "<!ELEMENTS", which matched by prefix, fails
  // below.
  const char* p = cur_ + 2;
  Name keyword;
  if (!scan_name(p, keyword, false)) return false;
  if (keyword.text != "ELEMENT" && keyword.text != "ATTLIST" && keyword.text != "NOTATION") {
    return failed(ReadErrorKind::Syntax, p);
  }
  // While a quote is open, '>' does not end the declaration; the literal closes at the same quote
  // character.
  char quote = 0;
  while (p < end_) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      cur_ = p + 1;
      return true;
    }
    // Bytes that may start a disallowed character are checked as a whole character: check_char
    // gives its length, or 0 when it is not allowed.
    if (cls(c) & (chars::kControl | chars::kNonAscii | chars::kRestrictedLead)) {
      const std::size_t n = check_char(p, CharContext::Markup);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      p += n;
    } else {
      ++p;
    }
  }
  return failed(end_of_input_kind(), p);
}

// SystemLiteral and PubidLiteral: https://www.w3.org/TR/xml/#NT-SystemLiteral
bool XmlReaderImpl::literal(const char*& p, bool pubid) {
  if (p == end_) return failed(end_of_input_kind(), p);
  const char quote = *p;
  if (quote != '"' && quote != '\'') return failed(ReadErrorKind::Syntax, p);
  ++p;
  while (p < end_ && *p != quote) {
    const char c = *p;
    if (pubid) {
      // PubidChar: https://www.w3.org/TR/xml/#NT-PubidChar
      const bool ok = c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || std::string_view("-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
      if (!ok) return failed(ReadErrorKind::Syntax, p);
      ++p;
    } else if (cls(c) & (chars::kControl | chars::kNonAscii | chars::kRestrictedLead)) {
      const std::size_t n = check_char(p, CharContext::Markup);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      p += n;
    } else {
      ++p;
    }
  }
  if (p == end_) return failed(end_of_input_kind(), p);
  // Steps over the closing quote.
  ++p;
  return true;
}

// ExternalID: https://www.w3.org/TR/xml/#NT-ExternalID; nothing is fetched.
bool XmlReaderImpl::external_id(const char*& p, bool require_system) {
  // The caller has found "SYSTEM" or "PUBLIC" here; both are six bytes.
  const bool is_public = starts_with(p, end_, "PUBLIC");
  p += 6;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  if (is_public) {
    if (!literal(p, true)) return false;
    // When no system literal may follow, p goes back here, before any white space, so the caller
    // still sees it.
    const char* save = p;
    if (!skip_space(p) || p == end_ || (*p != '"' && *p != '\'')) {
      if (require_system) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      p = save;
      return true;
    }
  }
  return literal(p, false);
}

// EntityDecl: https://www.w3.org/TR/xml/#NT-EntityDecl; cur_ is at "<!ENTITY".
bool XmlReaderImpl::entity_declaration() {
  // Eight bytes of "<!ENTITY".
  const char* p = cur_ + 8;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  bool parameter = false;
  if (p < end_ && *p == '%') {
    parameter = true;
    ++p;
    if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  }
  Name name;
  if (!scan_name(p, name, false)) return false;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  if (p == end_) return failed(end_of_input_kind(), p);
  // value_scratch_ is reused across declarations; an external entity leaves it empty.
  value_scratch_.clear();
  if (*p == '"' || *p == '\'') {
    if (!entity_value(p, value_scratch_)) return false;
  } else if (starts_with(p, end_, "SYSTEM") || starts_with(p, end_, "PUBLIC")) {
    // External entities are known by name with empty replacement text.
    if (!external_id(p, true)) return false;
    const char* save = p;
    // NDATA is recognised only for general entities; for a parameter entity p is restored, and a
    // following "NDATA" then fails at the '>' check.
    if (!parameter && skip_space(p) && starts_with(p, end_, "NDATA")) {
      p += 5;
      if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      Name notation;
      if (!scan_name(p, notation, false)) return false;
    } else {
      p = save;
    }
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  skip_space(p);
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != '>') return failed(ReadErrorKind::Syntax, p);
  cur_ = p + 1;
  EntityTable& table = parameter ? parameter_entities_ : general_entities_;
  // The first declaration of a name wins.
  if (table.find(name.text) == nullptr) {
    // The table keeps a pointer to the list's front element; a forward_list does not move its
    // elements as more are added, so earlier pointers stay valid.
    entity_store_.emplace_front(value_scratch_);
    table.insert(name.text, &entity_store_.front());
  }
  return true;
}

// EntityValue: https://www.w3.org/TR/xml/#NT-EntityValue. Character references
// are resolved, parameter-entity references expanded, general entity
// references kept as written.
bool XmlReaderImpl::entity_value(const char*& p, std::string& out) {
  // The caller has found the opening quote.
  const char quote = *p++;
  for (;;) {
    if (p == end_) return failed(end_of_input_kind(), p);
    const char c = *p;
    if (c == quote) {
      ++p;
      break;
    }
    if (c == '%') {
      const Entity* entity = nullptr;
      if (!parameter_reference(p, entity)) return false;
      if (!entity->value.empty()) {
        if (!start_expansion(*entity, p)) return false;
        doctype_replacement_bytes_ += entity->value.size();
      }
      // The replacement text is appended as it is, not rescanned for references.
      out.append(entity->value);
      // Checked after appending, so the value may end past the limit by this one piece before
      // failing.
      if (out.size() > limits_.max_data_bytes) return failed(ReadErrorKind::Limit, p);
      continue;
    }
    if (c == '&') {
      const char* q = p + 1;
      if (q < end_ && *q == '#') {
        char32_t cp = 0;
        if (!char_reference(q, cp)) return false;
        // Resolved now: "&#65;" stores "A".
        append_utf8(out, cp);
      } else {
        Name name;
        if (!scan_name(q, name, false)) return false;
        if (q == end_) return failed(end_of_input_kind(), q);
        if (*q != ';') return failed(ReadErrorKind::Reference, q);
        ++q;
        // Kept whole, '&' and ';' included, and not looked up, so an undeclared name is accepted
        // here.
        out.append(p, static_cast<std::size_t>(q - p));
      }
      p = q;
      continue;
    }
    // Control bytes, leads of noncharacters and, in XML 1.1, leads of restricted characters are
    // checked as a whole character in data context, then copied unchanged.
    if (cls(c) & (chars::kControl | chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0))) {
      const std::size_t n = check_char(p, CharContext::Data);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      out.append(p, n);
      p += n;
      continue;
    }
    out.push_back(c);
    ++p;
  }
  return true;
}

}  // namespace SVG_SIFT_READER_NAMESPACE
}  // namespace svg_sift::xml
