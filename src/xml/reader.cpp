// The XML pull reader's hot path: the event loop with text and references,
// names, start and end tags with their values, the duplicate check and
// namespaces, all in one file so that the compiler can inline across them.
#include "xml/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "xml/char_classes.hpp"
#include "xml/reader_impl.hpp"

namespace svg_sift::xml {
inline namespace SVG_SIFT_READER_NAMESPACE {
namespace {

// The lanes of a block of an XML 1.0 attribute value that hold a byte below
// 0x20 or from 0x7F up, a quote, "<", ">" or "&": every byte the value scan
// must stop at is one of these, and a value none of whose bytes is one is
// plain (see XmlAttribute). Adding one moves 0x7F to the bottom of the signed
// bytes, so that one signed comparison finds the bytes below 0x20 and from
// 0x7F up. The lanes passed, the complement, take one operation less
// (peer_throughput, one corpus pass: 0.8% fewer instructions for the reader alone).
SVG_SIFT_ALWAYS_INLINE PassedLanes value_stops(ByteBlock block) {
  return {and_not(above_and_low(block - 0xFF, 0x20), (block == '"') | ((block | 1) == '\'') | ((block | 2) == '>'))};
}

// The lanes of value_stops that the value scan stops at once the value is
// known not to be plain: ">" and the bytes from 0x7F up but 0xEF (which may
// start U+FFFE or U+FFFF) are then ordinary value bytes.
SVG_SIFT_ALWAYS_INLINE BlockMask non_plain_value_stops(ByteBlock block) {
  return (block < 0x20) | (block == '"') | ((block | 1) == '\'') | (block == '<') | (block == 0xEF);
}

#if defined(SVG_SIFT_NIBBLE_CLASSES)
// The classes of nibble_classes that an attribute's block is read by: bits 3
// to 7 are the ASCII NameChar but ':' (ascii_name_run's bytes), bits 0 to 2
// value_stops' stops with '?', '|' and '~' (which then stop the value scan
// early, as no plain value would): bit 0 the bytes below 0x20 and from 0x80
// up, bit 1 '"', '&' and "'", bit 2 '<', '>', '?', '|', '~' and 0x7F.
alignas(16) inline constexpr unsigned char kAttributeLowNibbles[16] = {
    0x31, 0x39, 0x3B, 0x39, 0x39, 0x39, 0x3B, 0x3B, 0x39, 0x39, 0x19, 0x09, 0x0D, 0x49, 0x4D, 0x8D};
alignas(16) inline constexpr unsigned char kAttributeHighNibbles[16] = {
    0x01, 0x01, 0x42, 0x24, 0x08, 0x90, 0x08, 0x14, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

// The lanes of a block that end a name (no ASCII NameChar but ':') and those
// that stop a value scan, from one classification.
struct AttributeLanes {
  unsigned name_ends;
  unsigned value_stops;
};
SVG_SIFT_ALWAYS_INLINE AttributeLanes attribute_lanes(ByteBlock block) {
  const ByteBlock classes = nibble_classes(block, load_block(reinterpret_cast<const char*>(kAttributeLowNibbles)),
                                           load_block(reinterpret_cast<const char*>(kAttributeHighNibbles)));
  return {lane_bits(classes < 8), lane_bits((classes - 1) < 7)};
}
#endif

// One of 64 bits, the same for equal names: from a name's length and its
// first and last bytes (a mix that parts the corpus's attribute names well).
SVG_SIFT_ALWAYS_INLINE unsigned name_bit(std::string_view name) {
  const auto first = static_cast<unsigned char>(name.front());
  const auto last = static_cast<unsigned char>(name.back());
  return (first ^ (last * 5u) ^ (static_cast<unsigned>(name.size()) * 9u)) & 63u;
}

// Whether `name` is `xmlns` itself or has the prefix `xmlns`; the first byte
// alone settles most names.
SVG_SIFT_ALWAYS_INLINE bool is_declaration(const Name& name) {
  return name.text[0] == 'x' && (name.colon == std::string_view::npos ? name.text.size() : name.colon) == 5 &&
         std::memcmp(name.text.data(), "xmlns", 5) == 0;
}

// The UTF-8 form of one character, made without touching the heap.
struct Utf8Buffer {
  char bytes[4];
  std::size_t size = 0;
  std::string_view encode(char32_t cp) {
    store_le32(bytes, utf8_word(cp, size));
    return {bytes, size};
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The event loop

const XmlEvent* XmlReaderImpl::next_event() {
  // Fast path (filter_throughput: 0.4% fewer instructions on the corpus and
  // icons, 1.4% on nested tags): inside the root element, nothing left
  // pending by the event before, the general steps below come to content_step().
  if (kFastPaths && phase_ == Phase::Content && !pending_pop_ && !pending_end_) return content_step();
  switch (phase_) {
    case Phase::Done: return &kEndDocument;
    case Phase::Failed: return nullptr;
    default: break;
  }
  if (pending_pop_) {
    pending_pop_ = false;
    pop_scope(pending_pop_mark_);
  }
  if (pending_end_) return deliver_empty_end();
  switch (phase_) {
    case Phase::Start: return start_document();
    case Phase::Content: return content_step();
    default: return misc();
  }
}

SVG_SIFT_ALWAYS_INLINE const XmlEvent* XmlReaderImpl::content_step() {
  // Fast path (filter_throughput: 0.8% fewer instructions on the corpus, 3.5%
  // on nested tags): a tag with no text pending before it takes exactly these
  // branches of content() without its set-up for text and references. No text
  // is pending here, between two events: content() delivers a pending run
  // before the '<' that ends it, and runs nothing else.
  if (kFastPaths && end_ - cur_ >= 2) {
    if (*cur_ == '<') {
      // A byte from 'A' up, a letter, '_' or non-ASCII, is neither '/', '?'
      // nor '!' and starts every usual start tag with one test (peer_throughput
      // filter, one corpus pass: 0.2% fewer instructions); content() reads the
      // rest of them (':') as it reads every other byte here.
      const auto next = static_cast<unsigned char>(cur_[1]);
      if (next >= 'A') return start_tag();
      if (next == '/') return end_tag();
    } else if (cls(*cur_) & chars::kSpace) {
      if (const XmlEvent* event = white_space_to_tag()) return event;
    }
  }
  return content();
}

// Fast path (reader alone, one corpus pass: 1.1% fewer instructions): white
// space up to the next '<', as between the tags of an indented document, is
// the run content() would deliver there, read without its set-up for text and
// references. Anything else (the frame's end first, other text, a run over
// the limit) is left to content(), which reads it again from the start.
const XmlEvent* XmlReaderImpl::white_space_to_tag() {
  const char* p = cur_ + 1;
  // The spaces of an indentation in one block, the rest byte by byte
  // (peer_throughput filter, one corpus pass: 0.1% fewer instructions).
  if (end_ - p >= 16) p += first_lane(~lane_bits(load_block(p) == ' '));
  skip_space(p);
  if (p == end_ || *p != '<') return nullptr;
  const std::string_view text(cur_, static_cast<std::size_t>(p - cur_));
  if (run_overflows(text)) return nullptr;
  event_.kind = EventKind::Whitespace;
  event_.text = text;
  cur_ = p;
  return &event_;
}

// Content: https://www.w3.org/TR/xml/#NT-content
const XmlEvent* XmlReaderImpl::content() {
  for (;;) {
    if (cur_ == end_) {
      if (pop_finished_frame()) continue;
      return fail(end_of_input_kind());
    }
    const char c = *cur_;
    if (c == '<') {
      if (run_length_ > 0) return deliver_run();
      if (end_ - cur_ < 2) return fail(end_of_input_kind());
      const char next = cur_[1];
      if (next == '/') return end_tag();
      if (next == '?') return processing_instruction();
      if (next == '!') {
        if (starts_with(cur_, end_, "<!--")) {
          if (!comment()) return nullptr;
          continue;
        }
        if (starts_with(cur_, end_, "<![CDATA[")) {
          if (!cdata_section()) return nullptr;
          continue;
        }
        return fail(ReadErrorKind::Structure);
      }
      return start_tag();
    }
    if (c == '&') {
      if (!content_reference()) return nullptr;
      continue;
    }
    // Fast path (filter_throughput: 9.5% fewer instructions on text of
    // references): one byte of text between references or tags, ASCII and none
    // scan_text stops at in either version, taken without its set-up.
    constexpr std::uint16_t kSingleByteStop = chars::kLt | chars::kAmp | chars::kRightBracket | chars::kControl |
                                              chars::kRestrictedLead | chars::kNonAscii;
    if (kFastPaths && end_ - cur_ >= 2 && (cur_[1] == '&' || cur_[1] == '<') && !(cls(c) & kSingleByteStop)) {
      if (run_overflows_by_one_char()) return fail(ReadErrorKind::Limit, cur_ + 1);
      run_append(cur_, cur_ + 1);
      run_non_whitespace_ |= (cls(c) & chars::kNonWhitespace) != 0;
      ++cur_;
      continue;
    }
    if (!scan_text()) return nullptr;
  }
}

const XmlEvent* XmlReaderImpl::deliver_run() {
  event_.kind = run_non_whitespace_ ? EventKind::Characters : EventKind::Whitespace;
  event_.text = run_in_scratch_ ? text_scratch_.view() : std::string_view(run_data_, run_length_);
  run_length_ = 0;
  run_in_scratch_ = false;
  run_non_whitespace_ = false;
  return &event_;
}

void XmlReaderImpl::run_extend_view(const char* b, std::size_t n) {
  if (run_data_ + run_length_ == b) {
    run_length_ += n;
    return;
  }
  run_move_to_scratch();
  run_append(b, b + n);
}

void XmlReaderImpl::run_move_to_scratch() {
  text_scratch_.assign(run_data_, run_length_);
  run_in_scratch_ = true;
}

// CharData: https://www.w3.org/TR/xml/#NT-CharData
bool XmlReaderImpl::scan_text() {
  const bool lenient = version_11_ && !frames_.empty();
  const CharContext context = lenient ? CharContext::Markup : CharContext::Data;
  const std::uint16_t stop = chars::kLt | chars::kAmp | chars::kRightBracket | chars::kControl |
                             chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0);
  const char* const start = cur_;
  const char* p = cur_;
  const char* const end = end_;
  std::uint16_t seen = 0;
  for (;;) {
    while (end - p >= 4) {
      const std::uint16_t a = cls(p[0]);
      const std::uint16_t b = cls(p[1]);
      const std::uint16_t c = cls(p[2]);
      const std::uint16_t d = cls(p[3]);
      if ((a | b | c | d) & stop) break;
      seen |= a | b | c | d;
      p += 4;
    }
    while (p < end && !(cls(*p) & stop)) seen |= cls(*p++);
    if (p == end || *p == '<' || *p == '&') break;
    if (*p == ']') {
      if (end - p >= 3 && p[1] == ']' && p[2] == '>') return failed(ReadErrorKind::Syntax, p);
      seen |= chars::kNonWhitespace;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, context);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    seen |= chars::kNonWhitespace;
    p += n;
  }
  if (run_overflows(std::string_view(start, static_cast<std::size_t>(p - start)))) {
    return failed(ReadErrorKind::Limit, p);
  }
  run_append(start, p);
  run_non_whitespace_ |= (seen & chars::kNonWhitespace) != 0;
  cur_ = p;
  return true;
}

std::size_t XmlReaderImpl::check_char(const char* p, CharContext context) const {
  std::size_t n = 0;
  const char32_t c = decode_valid_utf8(p, n);
  bool ok;
  if (version_11_) {
    ok = chars::is_char_11(c) && !(context == CharContext::Data && chars::is_restricted_11(c));
  } else {
    ok = chars::is_char_10(c);
  }
  return ok ? n : 0;
}

// Reference: https://www.w3.org/TR/xml/#NT-Reference
bool XmlReaderImpl::content_reference() {
  const char* p = cur_ + 1;
  if (p < end_ && *p == '#') {
    char32_t cp = 0;
    if (!char_reference(p, cp)) return false;
    std::size_t n = 0;
    const std::uint32_t word = utf8_word(cp, n);
    if (run_overflows_by_one_char()) return failed(ReadErrorKind::Limit, p);
    run_append_char(word, n);
    run_non_whitespace_ |= !(cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r');
    cur_ = p;
    return true;
  }
  // Fast path (filter_throughput on text of references: 12% fewer
  // instructions): a name of one to seven bytes ended by ';' within the next
  // eight is looked up by those bytes without reading them as a name, since a
  // name found (predefined, or declared, so read as a name) is one. Anything
  // else, a name not found included, is read by scan_name below, which gives
  // the error. Eight bytes may be loaded near the end of a frame, which an
  // entity's read-ahead follows.
  std::uint64_t key = 0;
  std::size_t length = 0;
  if (kFastPaths && (end_ - p >= 8 || !frames_.empty())) length = short_reference_name(p, key);
  std::string_view name(p, length);
  std::string_view predefined;
  const Entity* found = nullptr;
  if (length != 0) {
    predefined = predefined_entity(name, key);
    if (predefined.empty()) found = general_entities_.find(name, key);
    if (predefined.empty() && found == nullptr) length = 0;
  }
  if (length != 0) {
    p += length + 1;
  } else {
    Name scanned;
    if (!scan_name(p, scanned, false)) return false;
    name = scanned.text;
    key = general_entities_.key_of(name);
    if (p == end_ || *p != ';') return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Reference, p);
    ++p;
    predefined = predefined_entity(name, key);
    if (predefined.empty()) {
      found = general_entities_.find(name, key);
      if (found == nullptr) return failed(ReadErrorKind::Reference, p);
    }
  }
  if (!predefined.empty()) {
    // Each predefined entity stands for one byte.
    if (run_overflows_by_one_char()) return failed(ReadErrorKind::Limit, p);
    run_append_byte(predefined.front());
    run_non_whitespace_ = true;
    cur_ = p;
    return true;
  }
  cur_ = p;
  const Entity& entity = *found;
  if (entity.value.empty()) return true;
  if (!start_expansion(entity, p)) return false;
  if (kFastPaths && entity.plain_text) {
    // Fast path (filter_throughput: 21% fewer instructions on text of
    // references): pushed, this text would be read by scan_text in one piece,
    // to the end of the frame, and the frame popped before anything else is
    // read; adding it to the run here does the same.
    if (run_overflows(entity.value)) return failed(ReadErrorKind::Limit, p);
    run_append_value(entity.value);
    run_non_whitespace_ |= entity.non_whitespace;
    return true;
  }
  push_frame(entity.value);
  return true;
}

// Whether the replacement text not yet read, counted in characters, is more
// than the pending-text limit allows.
bool XmlReaderImpl::pending_chars_exceed_limit() const {
  std::size_t pending = count_utf8_chars(std::string_view(cur_, static_cast<std::size_t>(end_ - cur_)));
  for (std::size_t i = 1; i < frames_.size() && pending <= limits_.max_pending_expansion_chars; ++i) {
    pending += count_utf8_chars(
        std::string_view(frames_[i].cur, static_cast<std::size_t>(frames_[i].end - frames_[i].cur)));
  }
  return pending > limits_.max_pending_expansion_chars;
}

bool XmlReaderImpl::account_expansion(std::size_t count, const char* at) {
  expansion_total_ += count;
  if (expansion_total_ > limits_.max_expansion_total_chars &&
      expansion_total_ > limits_.max_expansion_ratio * input_chars_) {
    return failed(ReadErrorKind::Limit, at);
  }
  return true;
}

bool XmlReaderImpl::scan_name_by_char(const char*& at, Name& name, bool qualified) {
  // Local copies of the position and the end keep them in registers.
  const char* const b = at;
  const char* const end = end_;
  const char* p = b;
  if (p == end) return failed(end_of_input_kind(), p);
  if (cls(*p) & chars::kNameStart) {
    ++p;
  } else if (cls(*p) & chars::kNonAscii) {
    std::size_t n = 0;
    if (!chars::is_name_start_char(decode_valid_utf8(p, n))) return failed(ReadErrorKind::Syntax, p);
    p += n;
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  // Colons are noted as the scan passes them, so the name is not searched again.
  const char* first_colon = *b == ':' ? b : nullptr;
  bool second_colon = false;
  auto ascii_name_char = [](char c) { return (cls(c) & (chars::kNameChar | chars::kColon)) == chars::kNameChar; };
  for (;;) {
    while (end - p >= 4 && ascii_name_char(p[0]) && ascii_name_char(p[1]) && ascii_name_char(p[2]) &&
           ascii_name_char(p[3])) {
      p += 4;
    }
    while (p < end && ascii_name_char(*p)) ++p;
    if (p == end) break;
    if (*p == ':') {
      second_colon |= first_colon != nullptr;
      if (first_colon == nullptr) first_colon = p;
      ++p;
      continue;
    }
    if (!(cls(*p) & chars::kNonAscii)) break;
    std::size_t n = 0;
    if (!chars::is_name_char(decode_valid_utf8(p, n))) break;
    p += n;
  }
  at = p;
  name.text = std::string_view(b, static_cast<std::size_t>(p - b));
  if (name.text.size() > limits_.max_name_bytes &&
      name.text.size() - last_utf8_char_length(name.text) > limits_.max_name_bytes) {
    return failed(ReadErrorKind::Limit, p);
  }
  name.colon = first_colon == nullptr ? std::string_view::npos : static_cast<std::size_t>(first_colon - b);
  if (qualified && first_colon != nullptr) {
    if (first_colon == b || first_colon + 1 == p || second_colon) return failed(ReadErrorKind::Namespace, p);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tags

// The length of the SVG or the XLink namespace name when `p` is at a quoted
// value that is exactly one of them, else 0: the value as
// attribute_value_general reads it, unless the limit on values is below it.
SVG_SIFT_ALWAYS_INLINE std::size_t XmlReaderImpl::usual_namespace_value(const char* p, const char* end) const {
  if (end - p < static_cast<std::ptrdiff_t>(kSvgNamespace.size() + 2) || (*p != '"' && *p != '\'')) return 0;
  const auto quoted = [p, end](std::string_view uri) {
    return static_cast<std::size_t>(end - p) >= uri.size() + 2 && p[uri.size() + 1] == *p &&
           std::memcmp(p + 1, uri.data(), uri.size()) == 0;
  };
  std::size_t length = 0;
  if (quoted(kSvgNamespace)) {
    length = kSvgNamespace.size();
  } else if (quoted(kXlinkNamespace)) {
    length = kXlinkNamespace.size();
  }
  return length <= limits_.max_attribute_value_bytes ? length : 0;
}

// The rest of a namespace declaration named `text` (with its colon at
// `colon`) from `at`, just after its name: its value goes into
// raw_declarations_. Out of line, as few attributes are declarations; the
// name comes in parts, so that the caller's stays in registers.
bool XmlReaderImpl::declaration(const char*& at, std::string_view text, std::size_t colon) {
  const Name name{text, colon};
  if (at == end_ || *at != '=') {
    skip_space(at);
    if (at == end_) return failed(end_of_input_kind(), at);
    if (*at != '=') return failed(ReadErrorKind::Syntax, at);
  }
  ++at;
  if (at == end_ || (*at != '"' && *at != '\'')) skip_space(at);
  // Fast path (peer_throughput, a document of its root alone: 210 fewer
  // instructions; filter_throughput icons 0.6%): the SVG or XLink namespace
  // name, which nearly every root declares, matched whole.
  if (kFastPaths) {
    if (const std::size_t length = usual_namespace_value(at, end_); length != 0) {
      raw_declarations_.push_back(RawAttribute{name, std::string_view(at + 1, length), 0, length, false, true,
                                               colon == std::string_view::npos && length == kSvgNamespace.size()});
      at += length + 2;
      return true;
    }
  }
  XmlAttribute value;
  std::size_t scratch_offset = std::string_view::npos;
  if (!attribute_value(at, end_, value, [&scratch_offset](std::size_t offset) { scratch_offset = offset; })) {
    return false;
  }
  const bool in_scratch = scratch_offset != std::string_view::npos;
  raw_declarations_.push_back(RawAttribute{name, in_scratch ? std::string_view{} : value.value,
                                           in_scratch ? scratch_offset : 0, value.value.size(), in_scratch,
                                           value.plain});
  return true;
}

const XmlEvent* XmlReaderImpl::start_tag_base() { return start_tag_body<false>(); }

#if defined(SVG_SIFT_VEX_COPIES)
// The AVX build reads attributes by nibble classes where the compiler has them.
#if defined(SVG_SIFT_NIBBLE_CLASSES)
constexpr bool kVexNibbles = true;
#else
constexpr bool kVexNibbles = false;
#endif
SVG_SIFT_VEX_TARGET const XmlEvent* XmlReaderImpl::start_tag_vex() { return start_tag_body<kVexNibbles>(); }
#endif

// STag and EmptyElemTag: https://www.w3.org/TR/xml/#NT-STag; cur_ is at '<'.
// kNibbles: the build for SSSE3 or later, which reads an attribute's name,
// '=' and quote and the start of its value from one block (attribute_lanes).
template <bool kNibbles>
SVG_SIFT_ALWAYS_INLINE const XmlEvent* XmlReaderImpl::start_tag_body() {
  // Only `at` goes to the scanners by reference, so that p stays in a register.
  const char* const end = end_;
  const char* at = cur_ + 1;
  Name element;
  bool named = false;
#if defined(SVG_SIFT_NIBBLE_CLASSES)
  // Whether names are read from the classified block at them (below), which
  // takes names of up to 13 bytes.
  const bool one_block = kNibbles && kFastPaths && !version_11_ && limits_.max_name_bytes >= 13;
  // Fast path (peer_throughput, one corpus pass: 0.45% fewer instructions for
  // the filter): the element's name, ASCII and ended by an ASCII byte other
  // than ':' within 14 bytes, from the same classification as the attributes'
  // names.
  if (one_block && end - at >= 16 && (cls(*at) & chars::kNameStart) && *at != ':') {
    const unsigned length = first_lane(attribute_lanes(load_block(at)).name_ends | 0x10000u);
    if (length <= 13 && static_cast<unsigned char>(at[length]) < 0x80 && at[length] != ':') {
      element.text = std::string_view(at, length);
      at += length;
      named = true;
    }
  }
#endif
  if (!named && !scan_name(at, end, element, true, false)) return nullptr;
  const char* p = at;
  std::size_t count = 0;
  // scratch_values_ and raw_declarations_ are left empty by the tag before
  // (a failed one ends the document); only the values' scratch, which the
  // last event's values may still view, is cleared here.
  attr_scratch_.clear();
  auto skip = [end](const char*& q) {
    const char* const s = q;
    while (q < end && (cls(*q) & chars::kSpace)) ++q;
    return q != s;
  };
  // The colon positions of the ordinary attributes' names ANDed together:
  // npos, all bits set, unless one has a prefix to resolve.
  std::size_t colons = std::string_view::npos;
  // The next free slot of attributes_ and the end of its slots, as pointers so
  // that neither the slot's address nor the list's size is worked out for
  // each attribute.
  XmlAttribute* free_slot = attributes_.data();
  XmlAttribute* slots_end = std::to_address(attributes_.end());
  const std::size_t max_attributes = limits_.max_attributes;
  bool empty = false;
  // Fast path (filter_throughput: 1.3% fewer instructions on the corpus, as
  // many on icons): the name_bit of each ordinary attribute's name, so that a
  // tag whose names all have different bits, as many bits as names, skips the
  // duplicate check.
  std::uint64_t name_bits = 0;
  for (;;) {
    // Fast path (filter_throughput: 2.0% fewer instructions on the corpus, 1.2%
    // on icons): one space and then the first byte of a name, the usual way from
    // a value to the next attribute, is taken before the tests for the tag's
    // end, which then find neither end. The name scan is told of its first byte.
    bool starts_name = false;
    // Whether the name stands as the writer writes it (see
    // XmlAttribute::as_written): a space before it, '=' and '"' after it.
    bool as_written;
    if (kFastPaths && end - p >= 2 && *p == ' ' && (cls(p[1]) & chars::kNameStart) && p[1] != ':') {
      ++p;
      starts_name = true;
      as_written = true;
    } else {
      // The tag's end straight after the name or a value, the usual case, is
      // taken before the space skip, which would find no space there.
      if (p != end && *p == '>') {
        ++p;
        break;
      }
      if (end - p >= 2 && *p == '/' && p[1] == '>') {
        p += 2;
        empty = true;
        break;
      }
      // One space before the next name is taken without the loop of the
      // space skip.
      bool spaced;
      if (end - p >= 2 && *p == ' ' && !(cls(p[1]) & chars::kSpace)) {
        ++p;
        spaced = true;
        as_written = true;
      } else {
        spaced = skip(p);
        as_written = p[-1] == ' ';
      }
      if (p == end) return fail(end_of_input_kind(), p);
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (end - p < 2) return fail(end_of_input_kind(), p);
        if (p[1] != '>') return fail(ReadErrorKind::Syntax, p);
        p += 2;
        empty = true;
        break;
      }
      if (!spaced) return fail(ReadErrorKind::Syntax, p);
    }
    Name name;
    at = p;
    // The value's first stop within the name's block, or where its scan goes
    // on when that block holds none.
    const char* value_stop = nullptr;
    const char* value_from = nullptr;
    named = false;
#if defined(SVG_SIFT_NIBBLE_CLASSES)
    // Fast path (peer_throughput, one corpus pass: 2.2% fewer instructions for
    // the filter, 4.6% for the reader alone): the usual attribute's name, '='
    // and '"' within the 16 bytes at the name, whose one classification also
    // gives the value's first stops there and in the next block.
    if constexpr (kNibbles) {
      if (one_block && end - p >= 16 && (starts_name || ((cls(*p) & chars::kNameStart) && *p != ':'))) {
        const AttributeLanes lanes = attribute_lanes(load_block(p));
        // A name of 13 bytes or more ends at lane 13 here, where only a
        // 13-byte name has '=': no separate length test.
        const unsigned length = first_lane(lanes.name_ends | 0x2000u);
        if (load_le16(p + length) == ('=' | '"' << 8)) {
          name.text = std::string_view(p, length);
          at = p + length;
          named = true;
          if (const unsigned stops = lanes.value_stops >> (length + 2)) {
            value_stop = at + 2 + first_lane(stops);
          } else if (end - p >= 32) {
            // The next block, by the same classification, whose tables are
            // already in registers.
            if (const unsigned more = attribute_lanes(load_block(p + 16)).value_stops) {
              value_stop = p + 16 + first_lane(more);
            } else {
              value_from = p + 32;
            }
          } else {
            value_from = p + 16;
          }
        }
      }
    }
#endif
    if (!named && !scan_name(at, end, name, true, starts_name)) return nullptr;
    if (is_declaration(name)) {
      // On a copy: the call out of line would otherwise keep `at` in memory.
      const char* q = at;
      if (!declaration(q, name.text, name.colon)) return nullptr;
      p = q;
      continue;
    }
    p = at;
    // '=' and the quote most often follow at once, where the space skips
    // would find no space: they are taken only otherwise.
    bool double_quoted;
    if (named) {
      // The block at the name showed '=' and '"' after it.
      ++p;
      double_quoted = true;
    } else {
      if (p == end || *p != '=') {
        as_written = false;
        skip(p);
        if (p == end) return fail(end_of_input_kind(), p);
        if (*p != '=') return fail(ReadErrorKind::Syntax, p);
      }
      ++p;
      double_quoted = p != end && *p == '"';
      if (!double_quoted && (p == end || *p != '\'')) skip(p);
    }
    // The value is read in place into the next free slot, which only an
    // ordinary attribute then takes.
    if (free_slot == slots_end) {
      attributes_.emplace_back();
      free_slot = attributes_.data() + count;
      slots_end = free_slot + 1;
    }
    XmlAttribute& attribute = *free_slot;
    // value_stop is only found after '"' (above).
    if (value_stop != nullptr && *value_stop == '"' &&
        static_cast<std::size_t>(value_stop - (p + 1)) <= limits_.max_attribute_value_bytes) {
      attribute.value = std::string_view(p + 1, static_cast<std::size_t>(value_stop - (p + 1)));
      attribute.plain = true;
      p = value_stop + 1;
    } else {
      at = p;
      // A value that is no view of the input is found again once the values'
      // scratch no longer moves.
      if (!attribute_value(
              at, end, attribute,
              [this, count](std::size_t offset) { scratch_values_.push_back(ScratchValue{count, offset}); },
              value_stop != nullptr ? value_stop : value_from)) {
        return nullptr;
      }
      p = at;
    }
    if (count == max_attributes) return fail(ReadErrorKind::Limit, p);
    if (kFastPaths) {
      name_bits |= std::uint64_t{1} << name_bit(name.text);
    }
    colons &= name.colon;
    attribute.as_written = as_written && double_quoted;
    attribute.name.local = name.local();
    attribute.name.prefix = name.prefix();
    attribute.name.ns = {};
    ++count;
    ++free_slot;
  }
  attribute_count_ = count;
  // Fewer than two names cannot repeat one: the check's call is spared. Nor
  // can a declaration repeat an ordinary attribute's name, none of which is
  // xmlns or has that prefix: the usual root's one or two declarations, told
  // apart at once, need no check (peer_throughput, small icons: 100 to 330
  // fewer instructions each).
  const std::size_t declared = raw_declarations_.size();
  if (count + declared >= 2 &&
      (!kFastPaths || static_cast<std::size_t>(std::popcount(name_bits)) != count ||
       (declared >= 2 &&
        (declared > 2 || bytes_equal(raw_declarations_[0].name.text, raw_declarations_[1].name.text)))) &&
      !check_duplicates(p)) {
    return nullptr;
  }
  // undo_'s size before the tag's bindings, or kNoBindings when it has none
  // to take back at its end: most tags declare nothing and skip the size.
  std::uint32_t undo_mark = kNoBindings;
  // declarations_ is filled and shown only for a tag that declares.
  std::span<const NamespaceBinding> declared_bindings;
  if (!raw_declarations_.empty()) {
    const auto before = static_cast<std::uint32_t>(undo_.size());
    declarations_.clear();
    if (!apply_namespaces(p)) return nullptr;
    declared_bindings = declarations_;
    raw_declarations_.clear();
    if (undo_.size() > before) undo_mark = before;
  }

  // Names: https://www.w3.org/TR/xml-names/#ns-qualnames
  const PrefixSlots::Binding& element_binding =
      element.colon == std::string_view::npos ? slots_.binding(0) : slots_.slot_of(element.prefix());
  if (!element_binding.bound()) return fail(ReadErrorKind::Namespace, p);
  const std::string_view element_ns = element_binding.uri();
  const std::uint32_t slot = element_binding.slot();
  const std::span<XmlAttribute> attributes(attributes_.data(), count);
  for (XmlAttribute& attribute : colons != std::string_view::npos ? attributes : std::span<XmlAttribute>{}) {
    if (attribute.name.prefix.empty()) continue;
    const PrefixSlots::Binding* binding = slots_.find(attribute.name.prefix);
    if (binding == nullptr || !binding->bound()) return fail(ReadErrorKind::Namespace, p);
    attribute.name.ns = binding->uri();
  }
  if (!scratch_values_.empty()) {
    for (const ScratchValue& v : scratch_values_) {
      XmlAttribute& attribute = attributes[v.index];
      attribute.value = std::string_view(attr_scratch_).substr(v.offset, attribute.value.size());
    }
    scratch_values_.clear();
  }

  // An empty element's end follows at once with the same name, so it is not
  // pushed: its end event keeps the name of this one (deliver_empty_end).
  if (empty) {
    pending_end_ = true;
    pending_pop_mark_ = undo_mark;
  } else {
    open_.push_back(OpenElement{element.text.data(), static_cast<std::uint32_t>(element.text.size()),
                                static_cast<std::uint32_t>(element.colon == std::string_view::npos
                                                               ? element.text.size()
                                                               : element.colon),
                                slot, undo_mark});
  }
  cur_ = p;
  event_.kind = EventKind::StartElement;
  event_.empty_element = empty;
  event_.name.local = element.local();
  event_.name.prefix = element.prefix();
  event_.name.ns = element_ns;
  event_.attributes = attributes;
  event_.declarations = declared_bindings;
  return &event_;
}

// AttValue: https://www.w3.org/TR/xml/#NT-AttValue, without normalisation;
// entity replacement text is taken literally.
template <typename InScratch>
SVG_SIFT_ALWAYS_INLINE bool XmlReaderImpl::attribute_value(const char*& at, const char* end, XmlAttribute& attribute,
                                                           InScratch in_scratch, const char* from) {
  // Fast path (filter_throughput: 8.6% fewer instructions on the corpus, 6.3%
  // on icons): the usual value, whose closing quote is the first byte of
  // value_stops, is a view of the bytes before it, and plain. Any other
  // stop goes to attribute_value_general, which carries on from it.
  const char* resume = nullptr;
  if (kFastPaths && !version_11_ && end - at >= 17 && (*at == '"' || *at == '\'')) {
    const char* const b = at + 1;
    const char* p = from == nullptr ? b : from;
    ByteBlock block;
    if (const unsigned hits = from == nullptr ? pass_blocks_from_whole(p, end, block, value_stops)
                                              : pass_blocks(p, end, block, value_stops)) {
      p += first_lane(hits);
      const auto length = static_cast<std::size_t>(p - b);
      if (*p == *at && length <= limits_.max_attribute_value_bytes) {
        attribute.value = std::string_view(b, length);
        attribute.plain = true;
        at = p + 1;
        return true;
      }
    }
    resume = p;
  }
  // On copies, as scan_name does, so that the caller's position and offset stay in registers.
  const char* q = at;
  std::size_t offset = std::string_view::npos;
  const bool ok = attribute_value_general(q, attribute, offset, resume);
  at = q;
  if (ok && offset != std::string_view::npos) in_scratch(offset);
  return ok;
}

// Leaves a value built in attr_scratch_ as a view of it and its offset in
// scratch_offset, which is left alone for a view of the input.
bool XmlReaderImpl::attribute_value_general(const char*& at, XmlAttribute& attribute, std::size_t& scratch_offset,
                                            const char* resume) {
  // Local copies of the position and the end keep them in registers.
  const char* const end = end_;
  const char* p = at;
  if (p == end) return failed(end_of_input_kind(), p);
  const char quote = *p;
  if (quote != '"' && quote != '\'') return failed(ReadErrorKind::Syntax, p);
  ++p;
  const std::size_t limit = limits_.max_attribute_value_bytes;
  const std::uint16_t stop = chars::kQuote | chars::kLt | chars::kAmp | chars::kControl |
                             chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0);
  const char* piece = p;
  std::size_t length = 0;
  bool in_scratch = false;
  std::size_t offset = 0;
  auto add_piece = [&](const char* e) -> bool {
    const std::string_view s(piece, static_cast<std::size_t>(e - piece));
    if (overflows(length, s, limit)) return failed(ReadErrorKind::Limit, e);
    if (in_scratch) attr_scratch_.append(s);
    length += s.size();
    return true;
  };
  // Called only once the value has moved to the scratch buffer.
  auto add_owned = [&](std::string_view s) -> bool {
    if (overflows(length, s, limit)) return failed(ReadErrorKind::Limit, p);
    attr_scratch_.append(s);
    length += s.size();
    return true;
  };
  const char* value_start = p;
  // Whether the value is plain (see XmlAttribute): the classes of the bytes
  // passed one at a time, and for bytes passed in blocks whether one was ">"
  // or from 0x7F up (the only bytes that are not plain and that a block may
  // pass over). Any stop other than the closing quote makes the value not plain.
  std::uint16_t seen = 0;
  bool block_not_plain = false;
  bool stopped = false;
  if (resume != nullptr) p = resume;
  for (;;) {
    // Fast path (filter_throughput: 5.7% fewer instructions on path data
    // broken by line feeds and tabs, 0.5% on the corpus): whole blocks passed
    // up to the first lane of value_stops, or of
    // non_plain_value_stops once the value is not plain (XML 1.1 has two
    // more stop bytes, so it goes the table's way); a byte there that is no
    // stop is passed below.
    if (kFastPaths && !version_11_ && end - p >= 16) {
      ByteBlock block;
      unsigned hits = !block_not_plain ? pass_blocks(p, end, block, value_stops)
                                       : pass_blocks(p, end, block, non_plain_value_stops);
      if (hits == 0) continue;
      int first = std::countr_zero(hits);
      const auto b = static_cast<unsigned char>(p[first]);
      if (b == '>' || b >= 0x7F) {
        // Not plain: the rest of the block goes by the stops that remain.
        block_not_plain = true;
        hits = lane_bits(non_plain_value_stops(block));
        if (hits == 0) {
          p += 16;
          continue;
        }
        first = std::countr_zero(hits);
      }
      p += first;
      const std::uint16_t c1 = cls(*p);
      if (!(c1 & stop)) {
        seen |= c1;
        ++p;
        continue;
      }
    } else {
      while (end - p >= 4) {
        const std::uint16_t c4 = cls(p[0]) | cls(p[1]) | cls(p[2]) | cls(p[3]);
        if (c4 & stop) break;
        seen |= c4;
        p += 4;
      }
      while (p < end) {
        const std::uint16_t c1 = cls(*p);
        if (c1 & stop) break;
        seen |= c1;
        ++p;
      }
      if (p == end) return failed(end_of_input_kind(), p);
    }
    const char c = *p;
    if (c == quote) {
      if (!add_piece(p)) return false;
      ++p;
      break;
    }
    stopped = true;
    if (c == '"' || c == '\'') {
      ++p;
      continue;
    }
    if (c == '<') return failed(ReadErrorKind::Syntax, p);
    if (c == '&') {
      if (!add_piece(p)) return false;
      if (!in_scratch) {
        offset = attr_scratch_.size();
        attr_scratch_.append(value_start, length);
        in_scratch = true;
      }
      const char* q = p + 1;
      if (q < end_ && *q == '#') {
        char32_t cp = 0;
        if (!char_reference(q, cp)) return false;
        Utf8Buffer buffer;
        if (!add_owned(buffer.encode(cp))) return false;
      } else {
        Name name;
        if (!scan_name(q, name, false)) return false;
        if (q == end_ || *q != ';') return failed(q == end_ ? end_of_input_kind() : ReadErrorKind::Reference, q);
        ++q;
        std::string_view text = predefined_entity(name.text);
        if (text.empty()) {
          const Entity* entity = general_entities_.find(name.text);
          if (entity == nullptr) return failed(ReadErrorKind::Reference, q);
          text = entity->value;
          if (!text.empty() && !account_expansion(entity->chars, q)) return false;
        }
        if (!add_owned(text)) return false;
      }
      p = q;
      piece = p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Data);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
  at = p;
  attribute.plain = !stopped && !(seen & chars::kNotPlainValue) && !block_not_plain;
  if (in_scratch) {
    scratch_offset = offset;
    attribute.value = std::string_view(attr_scratch_).substr(offset, length);
  } else {
    attribute.value = std::string_view(value_start, length);
  }
  return true;
}

// Two attributes of one tag with the same qualified name fail:
// https://www.w3.org/TR/xml/#uniqattspec
bool XmlReaderImpl::check_duplicates(const char* at) {
  // Prefix and local name are views of one name as written, so two
  // attributes have the same qualified name when both parts are equal.
  const std::span<const XmlAttribute> attributes(attributes_.data(), attribute_count_);
  const std::size_t n = attributes.size() + raw_declarations_.size();
  if (n < 2) return true;
  const std::size_t declared = raw_declarations_.size();
  if (kFastPaths && attributes.size() <= 16 && declared <= 16) {
    // Fast path (filter_throughput: 2.2% fewer instructions on the corpus):
    // the usual tag's attributes compared pairwise where they lie.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      for (std::size_t j = i + 1; j < attributes.size(); ++j) {
        if (bytes_equal(attributes[i].name.local, attributes[j].name.local) &&
            bytes_equal(attributes[i].name.prefix, attributes[j].name.prefix)) {
          return failed(ReadErrorKind::Syntax, at);
        }
      }
    }
    // No declaration can repeat an ordinary attribute's name, none of which is
    // xmlns or has that prefix: declarations are compared among themselves
    // (filter_throughput icons: 1.2% fewer instructions).
    for (std::size_t i = 0; i < declared; ++i) {
      for (std::size_t j = i + 1; j < declared; ++j) {
        if (bytes_equal(raw_declarations_[i].name.text, raw_declarations_[j].name.text)) {
          return failed(ReadErrorKind::Syntax, at);
        }
      }
    }
    return true;
  }
  return check_duplicate_names(at);
}

// The rest of check_duplicates, out of line so that the usual tag's check
// stays light: the names as written, declarations among them, compared
// pairwise when few, else through a table.
bool XmlReaderImpl::check_duplicate_names(const char* at) {
  const std::span<const XmlAttribute> attributes(attributes_.data(), attribute_count_);
  const std::size_t n = attributes.size() + raw_declarations_.size();
  // The i-th name as written, declarations after the ordinary attributes: it
  // runs from the prefix through the local name.
  const auto name_at = [this, attributes](std::size_t i) -> std::string_view {
    if (i >= attributes.size()) return raw_declarations_[i - attributes.size()].name.text;
    const QualifiedName& q = attributes[i].name;
    if (q.prefix.empty()) return q.local;
    return std::string_view(q.prefix.data(), q.prefix.size() + 1 + q.local.size());
  };
  if (n <= 16) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (bytes_equal(name_at(i), name_at(j))) return failed(ReadErrorKind::Syntax, at);
      }
    }
    return true;
  }
  // A long tag: its names go into a table, so that a tag costs time in
  // proportion to its names.
  duplicate_names_.clear(SIZE_MAX);
  duplicate_names_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = name_at(i);
    if (!duplicate_names_.insert(name, duplicate_names_.key_of(name), true).inserted) {
      return failed(ReadErrorKind::Syntax, at);
    }
  }
  return true;
}

// Declarations of this start tag: https://www.w3.org/TR/xml-names/#ns-decl
bool XmlReaderImpl::apply_namespaces(const char* at) {
  // Fast path (peer_throughput, a document of its root alone: 45 fewer
  // instructions; filter_throughput icons 0.35%): the usual root's one declaration, the SVG namespace as the
  // default, passes every check below and needs neither a copy nor room in
  // the table.
  if (kFastPaths && raw_declarations_.size() == 1 && raw_declarations_.front().svg_default) {
    // The value's bytes are the constant's; bound as the constant, the
    // namespace is told by its address downstream (the element classifier,
    // the writer), from the first element on.
    const std::string_view uri = kSvgNamespace;
    PrefixSlots::Binding& binding = slots_.binding(PrefixSlots::kDefaultSlot);
    undo_.push_back(Undo{PrefixSlots::kDefaultSlot, binding.bound(), false, binding.uri()});
    binding.set(true, uri);
    declarations_.push_back(NamespaceBinding{{}, uri});
    return true;
  }
  return apply_declarations(at);
}

bool XmlReaderImpl::apply_declarations(const char* at) {
  slots_.reserve(raw_declarations_.size());
  for (const RawAttribute& raw : raw_declarations_) {
    std::string_view uri = raw.in_scratch ? std::string_view(attr_scratch_).substr(raw.scratch_offset, raw.length)
                                          : raw.view;
    const bool is_default = raw.name.colon == std::string_view::npos;
    const std::string_view prefix = is_default ? std::string_view{} : raw.name.local();
    if (is_default) {
      if (uri == "xml" || uri == "xmlns" || uri == kXmlNamespace || uri == kXmlnsNamespace) {
        return failed(ReadErrorKind::Namespace, at);
      }
    } else {
      if (prefix == "xmlns" || uri.empty()) return failed(ReadErrorKind::Namespace, at);
      if (prefix == "xml" && uri != kXmlNamespace) return failed(ReadErrorKind::Namespace, at);
    }
    bool owns_copy = false;
    if (raw.in_scratch) {
      uri_copies_.emplace_front(uri);
      uri = uri_copies_.front();
      owns_copy = true;
    }
    PrefixSlots::Binding& binding =
        is_default ? slots_.binding(PrefixSlots::kDefaultSlot) : slots_.slot_of(prefix);
    undo_.push_back(Undo{binding.slot(), binding.bound(), owns_copy, binding.uri()});
    binding.set(true, uri);
    declarations_.push_back(NamespaceBinding{prefix, uri});
  }
  return true;
}

void XmlReaderImpl::restore_bindings(std::size_t mark) {
  while (undo_.size() > mark) {
    const Undo& u = undo_.back();
    slots_.binding(u.slot).set(u.was_bound, u.previous_uri);
    if (u.owns_copy) uri_copies_.pop_front();
    undo_.pop_back();
  }
}

// ETag: https://www.w3.org/TR/xml/#NT-ETag; cur_ is at "</".
const XmlEvent* XmlReaderImpl::end_tag() {
  // Fast path (filter_throughput: 0.3% fewer instructions on the corpus, 2.3%
  // on nested tags): the open element's name and '>' at once, as
  // end_tag_general reads them (the name is the one checked with its start
  // tag, '>' cannot continue it and no space comes before it).
  const char* const p = cur_ + 2;
  const OpenElement& open = open_.back();
  if (kFastPaths && static_cast<std::size_t>(end_ - p) > open.length && p[open.length] == '>' &&
      bytes_equal(std::string_view(p, open.length), std::string_view(open.qname, open.length))) {
    cur_ = p + open.length + 1;
    return deliver_end_element();
  }
  return end_tag_general();
}

const XmlEvent* XmlReaderImpl::end_tag_general() {
  const char* p = cur_ + 2;
  const OpenElement& open = open_.back();
  Name name;
  if (!scan_name(p, name, true)) return nullptr;
  const bool same = name.text == std::string_view(open.qname, open.length);
  skip_space(p);
  if (p == end_) return fail(end_of_input_kind(), p);
  if (*p != '>') return fail(ReadErrorKind::Syntax, p);
  if (!same) return fail(ReadErrorKind::Structure, p);
  cur_ = p + 1;
  return deliver_end_element();
}

SVG_SIFT_ALWAYS_INLINE const XmlEvent* XmlReaderImpl::deliver_end_element() {
  // Read where it lies, then popped: a copy would be stored and loaded again.
  const OpenElement& top = open_.back();
  const bool prefixed = top.colon != top.length;
  event_.kind = EventKind::EndElement;
  event_.name.local = prefixed ? std::string_view(top.qname + top.colon + 1, top.length - top.colon - 1)
                               : std::string_view(top.qname, top.length);
  event_.name.prefix = prefixed ? std::string_view(top.qname, top.colon) : std::string_view{};
  event_.name.ns = slots_.binding(top.slot).uri();
  event_.attributes = {};
  event_.declarations = {};
  // The element's bindings stay in scope until the caller has had the event;
  // an element that declared none leaves nothing to take back.
  pending_pop_ = top.undo_mark != kNoBindings;
  pending_pop_mark_ = top.undo_mark;
  open_.pop_back();
  if (open_.empty()) phase_ = Phase::Epilog;
  return &event_;
}

// The end of the empty element whose start event was the last one: its name
// is still in event_, and its bindings stay in scope until the caller has had
// this event.
const XmlEvent* XmlReaderImpl::deliver_empty_end() {
  event_.kind = EventKind::EndElement;
  event_.attributes = {};
  event_.declarations = {};
  end_empty_element();
  return &event_;
}

void XmlReaderImpl::end_empty_element() {
  pending_end_ = false;
  pending_pop_ = pending_pop_mark_ != kNoBindings;
  if (open_.empty()) phase_ = Phase::Epilog;
}

const XmlEvent* XmlReaderImpl::next_event_after_empty_end() {
  // Fast path (peer_throughput filter, one corpus pass: 0.24% fewer
  // instructions): an empty element inside the root that declared no binding
  // leaves nothing to pop and the phase at Content once its end is taken, so
  // next_event() would come straight to content_step().
  if (kFastPaths && pending_end_ && pending_pop_mark_ == kNoBindings && !open_.empty()) {
    pending_end_ = false;
    return content_step();
  }
  if (pending_end_) end_empty_element();
  return next_event();
}

// ---------------------------------------------------------------------------
// Reuse

namespace {

// Storage above this many bytes is released rather than kept for the next
// document.
constexpr std::size_t kKeptStorageBytes = 64 * 1024;

// Empties a list, releasing its storage when that is large.
template <class Container>
void clear_or_release(Container& list) {
  if (list.capacity() * sizeof(typename Container::value_type) > kKeptStorageBytes) {
    list = Container();
  } else {
    list.clear();
  }
}

template <class T>
void clear_or_release(std::forward_list<T>& list) {
  list.clear();
}

void clear_or_release(EntityTable& table) { table.clear(); }
void clear_or_release(NameTable<bool>& names) { names.clear(kKeptStorageBytes); }
void clear_or_release(TextBuffer& buffer) { buffer.clear_or_release(kKeptStorageBytes); }

// A document of at most this many bytes without a document type declaration
// cannot take a list past kKeptStorageBytes: each entry of a list stands for
// at least two bytes of it (an element's "<a", an attribute's "a=''"), each
// byte of a text list for at most three (the longest transcoding), a list at
// most doubles past what it holds, and nothing else adds to them. So after such a document the lists are emptied
// without a look at their capacity (peer_throughput: about 60 fewer
// instructions per small document). The bound is the largest the entries'
// sizes allow.
constexpr std::size_t kSmallDocumentBytes =
    kKeptStorageBytes / std::max({sizeof(OpenElement), sizeof(Undo), sizeof(XmlAttribute), sizeof(ScratchValue),
                                  sizeof(RawAttribute), sizeof(NamespaceBinding)});

template <class... Lists>
constexpr bool small_documents_keep_within_bound() {
  return ((kSmallDocumentBytes * sizeof(typename Lists::value_type) <= kKeptStorageBytes) && ...);
}
static_assert(small_documents_keep_within_bound<std::vector<OpenElement>, std::vector<Undo>, std::vector<XmlAttribute>,
                                                std::vector<ScratchValue>, std::vector<RawAttribute>,
                                                std::vector<NamespaceBinding>>());
static_assert(2 * 3 * kSmallDocumentBytes <= kKeptStorageBytes);

template <class Container>
void clear_only(Container& list) {
  list.clear();
}
void clear_only(TextBuffer& buffer) { buffer.clear_or_release(SIZE_MAX); }

}  // namespace

void ReaderStorage::clear_for_next_document(bool had_doctype, std::size_t last_input_bytes) {
  // One binding per member: a member added to the struct and not here fails
  // to compile.
  auto& [decoded, frames, entity_store, general_entities, parameter_entities, value_scratch, text_scratch, open,
         slots, undo, uri_copies, attributes, scratch_values, raw_declarations, declarations, duplicate_names,
         attr_scratch] = *this;
  const auto clear_all = [](auto&... member) { (clear_or_release(member), ...); };
  // attributes_ keeps its slots from one document to the next as it does
  // from one tag to the next: only the first attribute_count_ are read, and
  // each is written whole before that.
  // Every binding a document changes is recorded in undo_ until it is
  // restored: with no record left, as after every document read to its end,
  // the built-in prefixes are bound as at the start (peer_throughput, a
  // document of its root alone: 30 fewer instructions).
  slots.reset(kFastPaths && undo.empty());
  if (!had_doctype && last_input_bytes <= kSmallDocumentBytes) {
    const auto clear_each = [](auto&... member) { (clear_only(member), ...); };
    clear_each(decoded, text_scratch, open, undo, scratch_values, raw_declarations, declarations, attr_scratch);
    clear_all(uri_copies, duplicate_names);
    return;
  }
  if (attributes.capacity() * sizeof(XmlAttribute) > kKeptStorageBytes) attributes = {};
  clear_all(decoded, text_scratch, open, undo, uri_copies, scratch_values, raw_declarations, declarations,
            duplicate_names, attr_scratch);
  // Only a document type declaration fills these: its entities, the values
  // it reads them into, and the frames of their replacement text. After a
  // document without one they are as the last reset left them.
  if (had_doctype) clear_all(frames, general_entities, parameter_entities, entity_store, value_scratch);
}

void XmlReaderImpl::reset(std::string_view input) {
  const bool had_doctype = seen_doctype_;
  const std::size_t last_input_bytes = input_.size();
  static_cast<ReaderState&>(*this) = ReaderState{};
  input_ = input;
  clear_for_next_document(had_doctype, last_input_bytes);
}

// ---------------------------------------------------------------------------

XmlReader::XmlReader(std::string_view input, const ReaderLimits& limits)
    : impl_(std::make_unique<XmlReaderImpl>(input, limits)) {}
XmlReader::~XmlReader() = default;
void XmlReader::reset(std::string_view input) { impl_->reset(input); }
const XmlEvent* XmlReader::next_event() { return impl_->next_event(); }
const XmlEvent* XmlReader::next_event_after_empty_end() { return impl_->next_event_after_empty_end(); }
const XmlReadError& XmlReader::error() const { return impl_->error(); }
void XmlReader::in_scope_bindings(std::vector<NamespaceBinding>& out) const { impl_->in_scope_bindings(out); }
std::string_view XmlReader::document_text() const { return impl_->document_text(); }
std::size_t XmlReader::document_offset() const { return impl_->document_offset(); }

}  // namespace SVG_SIFT_READER_NAMESPACE
}  // namespace svg_sift::xml

