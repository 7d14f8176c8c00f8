// The reader's paths around the elements, all cold: failure positions, the
// start of the document with its XML declaration, prolog and epilog,
// comments, CDATA sections, processing instructions, and the bindings in
// scope for tools.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "xml/char_classes.hpp"
#include "xml/decoder.hpp"
#include "xml/reader_impl.hpp"

namespace svg_sift::xml {
inline namespace SVG_SIFT_READER_NAMESPACE {
// ---------------------------------------------------------------------------
// Failure

const XmlEvent* XmlReaderImpl::fail(ReadErrorKind kind, const char* at) {
  // A failure is recorded once: later calls keep the first error's kind, line and column and only
  // return nullptr.
  if (phase_ == Phase::Failed) return nullptr;
  phase_ = Phase::Failed;
  error_.kind = kind;
  // Line and column are counted in the document text, not in replacement text.
  const char* pos = document_position();
  // `at` replaces document_position() only while no replacement-text frame is open and it lies
  // within the decoded document, so a position inside entity text is never reported.
  if (at != nullptr && frames_.empty() && doc_begin_ != nullptr && at >= doc_begin_ && at <= end_) pos = at;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  if (doc_begin_ != nullptr && pos != nullptr && pos >= doc_begin_) {
    for (const char* p = doc_begin_; p < pos; ++p) {
      if (*p == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
        ++column;
      }
    }
  }
  error_.line = line;
  error_.column = column;
  return nullptr;
}

// https://www.w3.org/TR/xml/#sec-guessing and the encoding label table.
const XmlEvent* XmlReaderImpl::start_document() {
  // The byte order mark picks the first decoding: UTF-16 is transcoded into decoded_, and any
  // other input is validated as UTF-8.
  const ByteOrderMark bom = detect_byte_order_mark(input_);
  const std::string_view body = input_.substr(bom.length);
  Decoded decoded = bom.encoding == Encoding::Utf16 ? transcode_utf16(body, bom.big_endian, decoded_)
                                                    : validate_utf8(body);
  // doc_begin_ is the origin fail() counts lines and columns from, so it is set before any failure
  // can be reported.
  doc_begin_ = decoded.text.data();
  cur_ = decoded.text.data();
  end_ = cur_ + decoded.text.size();
  doc_decode_failed_ = decoded.failed;
  input_chars_ = decoded.chars;
  text_scratch_.expect_at_most(decoded.text.size());
  // An input empty after its mark is Empty; a non-empty body that decodes to no text is an
  // Encoding failure.
  if (body.empty()) return fail(ReadErrorKind::Empty);
  if (cur_ == end_) return fail(ReadErrorKind::Encoding);

  // The first event: event_ is as the reset left it, its fields defaults.
  event_.kind = EventKind::StartDocument;
  // Defaults for a document without a declaration; xml_declaration overwrites version and encoding
  // when one is present.
  event_.version = "1.0";
  event_.encoding = encoding_name(bom.encoding);
  event_.standalone = Standalone::Absent;

  // XMLDecl: https://www.w3.org/TR/xml/#NT-XMLDecl
  if (starts_with(cur_, end_, "<?xml") && end_ - cur_ > 5 && chars::is_space(cur_[5])) {
    if (!xml_declaration()) return nullptr;
    const std::string_view declared = event_.encoding;
    if (declared_encoding_) {
      const Encoding wanted = encoding_from_label(declared);
      if (wanted == Encoding::Unknown) return fail(ReadErrorKind::Encoding);
      // A label naming another encoding fails when a mark was present or when it names UTF-16;
      // otherwise the bytes after the declaration are decoded again as ISO-8859-1 or US-ASCII.
      if (wanted != bom.encoding) {
        if (bom.present || wanted == Encoding::Utf16) return fail(ReadErrorKind::Encoding);
        // Switch from the first byte after the declaration.
        const auto offset = static_cast<std::size_t>(cur_ - body.data());
        const std::string_view rest = body.substr(offset);
        const std::size_t declaration_chars = count_utf8_chars(body.substr(0, offset));
        decoded = wanted == Encoding::Iso8859_1 ? transcode_iso8859_1(rest, decoded_) : validate_us_ascii(rest);
        // From here on doc_begin_ is the first byte after the declaration, so fail() counts later
        // positions from there.
        doc_begin_ = decoded.text.data();
        cur_ = decoded.text.data();
        end_ = cur_ + decoded.text.size();
        doc_decode_failed_ = decoded.failed;
        // input_chars_ still counts from the document's start: the declaration's characters plus
        // those of the re-decoded rest.
        input_chars_ = declaration_chars + decoded.chars;
        text_scratch_.expect_at_most(decoded.text.size());
      }
    }
  }
  phase_ = Phase::Prolog;
  return &event_;
}

// Reads the declaration into event_; cur_ is at "<?xml".
bool XmlReaderImpl::xml_declaration() {
  // Fast path (peer_throughput, an icon with this declaration: 300 fewer
  // instructions): the usual declaration, its label in either case, matched
  // whole and taken as the general path below reads it.
  if (kFastPaths) {
    constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"";
    constexpr std::string_view kTail = "\"?>";
    constexpr std::size_t kLabel = 5;
    const char* const label = cur_ + kHead.size();
    // Only this exact byte sequence qualifies: any extra space, a standalone pseudo-attribute or
    // another label falls through to the general path below.
    if (static_cast<std::size_t>(end_ - cur_) >= kHead.size() + kLabel + kTail.size() &&
        std::memcmp(cur_, kHead.data(), kHead.size()) == 0 &&
        (std::memcmp(label, "UTF-8", kLabel) == 0 || std::memcmp(label, "utf-8", kLabel) == 0) &&
        std::memcmp(label + kLabel, kTail.data(), kTail.size()) == 0) {
      event_.version = "1.0";
      // The encoding is a view into the document text, in the case it was written.
      event_.encoding = std::string_view(label, kLabel);
      declared_encoding_ = true;
      cur_ = label + kLabel + kTail.size();
      return true;
    }
  }
  const char* p = cur_ + 5;
  // Pseudo-attributes must each be preceded by whitespace; on a name mismatch p is restored so the
  // next name can be tried from the same place.
  auto pseudo_attribute = [&](std::string_view name, std::string_view& value) -> int {
    // 1: read, 0: absent, -1: failed.
    const char* save = p;
    if (!skip_space(p)) return 0;
    if (!starts_with(p, end_, name)) {
      p = save;
      return 0;
    }
    p += name.size();
    skip_space(p);
    if (p == end_ || *p != '=') return -1;
    ++p;
    skip_space(p);
    if (p == end_ || (*p != '"' && *p != '\'')) return -1;
    const char quote = *p++;
    const char* b = p;
    while (p < end_ && *p != quote && *p != '<' && *p != '>') ++p;
    if (p == end_ || *p != quote) return -1;
    value = std::string_view(b, static_cast<std::size_t>(p - b));
    ++p;
    return 1;
  };
  std::string_view version, encoding, standalone;
  // The call order enforces version, encoding, standalone: "standalone" written before "encoding"
  // leaves encoding unread, and the final "?>" test then fails.
  if (pseudo_attribute("version", version) != 1) return failed(ReadErrorKind::Syntax, p);
  if (version == "1.0") {
    event_.version = "1.0";
  } else if (version == "1.1") {
    event_.version = "1.1";
    version_11_ = true;
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  const int has_encoding = pseudo_attribute("encoding", encoding);
  if (has_encoding < 0) return failed(ReadErrorKind::Syntax, p);
  if (has_encoding == 1) {
    // EncName: https://www.w3.org/TR/xml/#NT-EncName
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // EncName begins with a letter and continues with letters, digits, '.', '_' or '-'; "8859-1"
    // fails at its first byte.
    if (encoding.empty() || !alpha(encoding[0])) return failed(ReadErrorKind::Syntax, p);
    for (char c : encoding) {
      if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
        return failed(ReadErrorKind::Syntax, p);
      }
    }
    event_.encoding = encoding;
    // declared_encoding_ makes start_document compare this label with the encoding it detected.
    declared_encoding_ = true;
  }
  const int has_standalone = pseudo_attribute("standalone", standalone);
  if (has_standalone < 0) return failed(ReadErrorKind::Syntax, p);
  if (has_standalone == 1) {
    if (standalone == "yes") {
      event_.standalone = Standalone::Yes;
    } else if (standalone == "no") {
      event_.standalone = Standalone::No;
    } else {
      return failed(ReadErrorKind::Syntax, p);
    }
  }
  skip_space(p);
  // Input that ends before "?>" reports end_of_input_kind(); any other byte there is a Syntax
  // error.
  if (!starts_with(p, end_, "?>")) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  cur_ = p + 2;
  return true;
}

// Prolog and epilog: https://www.w3.org/TR/xml/#NT-prolog, #NT-Misc
const XmlEvent* XmlReaderImpl::misc() {
  for (;;) {
    if (cur_ == end_) {
      // The end of a finished replacement-text frame is not the document's end: the frame is
      // popped and the loop continues in the enclosing text.
      if (pop_finished_frame()) continue;
      // The document ends well only in the epilog and only if decoding found no fault; otherwise
      // end of input is an error even after the root has closed.
      if (phase_ == Phase::Epilog && !doc_decode_failed_) {
        phase_ = Phase::Done;
        return &kEndDocument;
      }
      return fail(end_of_input_kind());
    }
    const char c = *cur_;
    if (chars::is_space(c)) {
      ++cur_;
      continue;
    }
    // Non-space text outside the root, or a '<' as the last byte, is a Structure error.
    if (c != '<' || end_ - cur_ < 2) return fail(ReadErrorKind::Structure);
    const char next = cur_[1];
    if (next == '?') return processing_instruction();
    if (next == '!') {
      if (starts_with(cur_, end_, "<!--")) {
        if (!comment()) return nullptr;
        continue;
      }
      if (starts_with(cur_, end_, "<!DOCTYPE")) {
        // A DOCTYPE is accepted only in the prolog, before the root, and only once.
        if (phase_ != Phase::Prolog || seen_doctype_) return fail(ReadErrorKind::Structure);
        if (!doctype()) return nullptr;
        continue;
      }
      return fail(ReadErrorKind::Syntax);
    }
    // A second root after the first has closed is a Structure error; otherwise the phase becomes
    // Content before start_tag reads the root.
    if (phase_ == Phase::Epilog) return fail(ReadErrorKind::Structure);
    phase_ = Phase::Content;
    return start_tag();
  }
}

// ---------------------------------------------------------------------------
// Markup

// Comment: https://www.w3.org/TR/xml/#NT-Comment; cur_ is at "<!--".
bool XmlReaderImpl::comment() {
  const char* p = cur_ + 4;
  // Bytes outside the stop classes are skipped unchecked; only hyphens, controls and non-character
  // lead bytes need a closer look.
  const std::uint16_t stop = chars::kHyphen | chars::kControl | chars::kNonCharLead;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) ++p;
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == '-') {
      // "--" must be followed by '>': "<!-- a -- b -->" fails at the first "--", and "--" too near
      // the end reports end of input.
      if (end_ - p >= 2 && p[1] == '-') {
        if (end_ - p >= 3 && p[2] == '>') {
          cur_ = p + 3;
          return true;
        }
        return failed(end_ - p < 3 ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      }
      ++p;
      continue;
    }
    // check_char returns the length of an allowed character, or 0 for a character not allowed in
    // markup.
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
}

// CDSect: https://www.w3.org/TR/xml/#NT-CDSect; cur_ is at "<![CDATA[" and the
// run is empty. The content starts a run that goes on after the section.
bool XmlReaderImpl::cdata_section() {
  const char* const start = cur_ + 9;
  const char* p = start;
  const std::uint16_t stop = chars::kRightBracket | chars::kControl | chars::kNonCharLead;
  // seen gathers the class bits of skipped bytes, so whether the section holds non-whitespace is
  // known without a second pass.
  std::uint16_t seen = 0;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) seen |= cls(*p++);
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == ']') {
      // Only "]]>" ends the section; a ']' not starting it is content and counts as
      // non-whitespace.
      if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') break;
      seen |= chars::kNonWhitespace;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    seen |= chars::kNonWhitespace;
    p += n;
  }
  // The content joins the pending text run, which character data after the section continues.
  run_append(start, p);
  run_non_whitespace_ |= (seen & chars::kNonWhitespace) != 0;
  cur_ = p + 3;
  return true;
}

// PI: https://www.w3.org/TR/xml/#NT-PI; cur_ is at "<?".
bool XmlReaderImpl::scan_processing_instruction(std::string_view& target, std::string_view& data) {
  const char* p = cur_ + 2;
  Name name;
  if (!scan_name(p, name, false)) return false;
  // The target "xml" is reserved in any case: "<?XML a?>" fails, while "<?xml-stylesheet?>" passes
  // as an ordinary name.
  if (equals_ascii_ci(name.text, "xml")) return failed(ReadErrorKind::Syntax, p);
  target = name.text;
  data = {};
  if (starts_with(p, end_, "?>")) {
    cur_ = p + 2;
    return true;
  }
  // Data must be separated from the target by whitespace.
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  const char* const start = p;
  const std::uint16_t stop = chars::kQuestion | chars::kControl | chars::kNonCharLead;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) ++p;
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == '?') {
      if (end_ - p >= 2 && p[1] == '>') break;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
  data = std::string_view(start, static_cast<std::size_t>(p - start));
  // The limit is checked only once the whole instruction has been scanned.
  if (overflows(0, data, limits_.max_data_bytes)) {
    return failed(ReadErrorKind::Limit, p);
  }
  cur_ = p + 2;
  return true;
}

const XmlEvent* XmlReaderImpl::processing_instruction() {
  std::string_view target, data;
  if (!scan_processing_instruction(target, data)) return nullptr;
  event_.kind = EventKind::ProcessingInstruction;
  event_.pi_target = target;
  event_.pi_data = data;
  // pi_has_data is false for both "<?t?>" and "<?t ?>": the leading space is skipped and the data
  // is then empty.
  event_.pi_has_data = !data.empty();
  return &event_;
}

// The instruction is scanned and checked exactly as for an event, and cur_ moves past it, but
// nothing is reported.
bool XmlReaderImpl::skip_processing_instruction() {
  std::string_view target, data;
  return scan_processing_instruction(target, data);
}

// out is cleared first and then holds each bound slot's prefix and URI, sorted by prefix so the
// order does not depend on slot numbering.
void XmlReaderImpl::in_scope_bindings(std::vector<NamespaceBinding>& out) const {
  out.clear();
  for (std::uint32_t slot = 0; slot < slots_.slots(); ++slot) {
    const PrefixSlots::Binding& binding = slots_.binding(slot);
    if (binding.bound()) out.push_back(NamespaceBinding{slots_.prefix(slot), binding.uri()});
  }
  std::sort(out.begin(), out.end(),
            [](const NamespaceBinding& a, const NamespaceBinding& b) { return a.prefix < b.prefix; });
}

}  // namespace SVG_SIFT_READER_NAMESPACE
}  // namespace svg_sift::xml
