// The XML event writer: fixed layout, escaping and namespace declarations.
#include "xml/writer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "common/limits.hpp"

namespace svg_sift::xml {
namespace {

// What a byte is written as in text (kText) and in attribute and namespace
// declaration values (kAttr); an empty replacement means the byte stands for
// itself.
struct EscapeTable {
  std::array<std::string_view, 256> text{};
  std::array<std::string_view, 256> attr{};
};

constexpr EscapeTable kEscapes = [] {
  EscapeTable t;
  t.text['&'] = "&amp;";
  t.text['<'] = "&lt;";
  t.text['>'] = "&gt;";
  t.attr['&'] = "&amp;";
  t.attr['<'] = "&lt;";
  t.attr['>'] = "&gt;";
  t.attr['"'] = "&quot;";
  t.attr['\''] = "&apos;";
  t.attr['\n'] = "&#xA;";
  t.attr['\r'] = "&#xD;";
  return t;
}();

// The first byte in [p, end) that `table` replaces, or `end`. `Special` lists
// exactly the bytes the table replaces.
template <unsigned char... Special>
const char* find_escaped(const char* p, const char* end,
                         const std::array<std::string_view, 256>& table) {
  while (end - p >= 16 && !block_holds<Special...>(p)) p += 16;
  while (p != end && table[static_cast<unsigned char>(*p)].empty()) ++p;
  return p;
}

// Appends `s`, escaped by `table`, copying each run that needs no escape at once.
template <unsigned char... Special>
void append_escaped(std::string& out, std::string_view s,
                    const std::array<std::string_view, 256>& table) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const char* special = find_escaped<Special...>(p, end, table);
    out.append(p, special);
    if (special == end) return;
    out.append(table[static_cast<unsigned char>(*special)]);
    p = special + 1;
  }
}

// https://www.w3.org/TR/xml11/#NT-RestrictedChar
// XML 1.1 allows the restricted characters only as character references, so a
// 1.1 document must write them that way for its output to read back. The C1
// ones are the two-byte sequences C2 80 to C2 84 and C2 86 to C2 9F.
constexpr std::array<bool, 256> kRestrictedSingleByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x01; c <= 0x1F; ++c) t[c] = c != 0x09 && c != 0x0A && c != 0x0D;
  t[0x7F] = true;
  return t;
}();

bool is_restricted_c1(unsigned char second) {
  return second >= 0x80 && second <= 0x9F && second != 0x85;
}

void append_character_reference(std::string& out, unsigned value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out.append("&#x");
  if (value >= 0x10) out.push_back(kHex[value >> 4]);
  out.push_back(kHex[value & 0xF]);
  out.push_back(';');
}

// As append_escaped, and every restricted character of XML 1.1 becomes a
// character reference.
void append_escaped_xml11(std::string& out, std::string_view s,
                          const std::array<std::string_view, 256>& table) {
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p != end) {
    auto c = static_cast<unsigned char>(*p);
    if (const std::string_view replacement = table[c]; !replacement.empty()) {
      out.append(run, p);
      out.append(replacement);
      run = ++p;
    } else if (kRestrictedSingleByte[c]) {
      out.append(run, p);
      append_character_reference(out, c);
      run = ++p;
    } else if (c == 0xC2 && end - p >= 2 && is_restricted_c1(static_cast<unsigned char>(p[1]))) {
      out.append(run, p);
      append_character_reference(out, static_cast<unsigned char>(p[1]));
      p += 2;
      run = p;
    } else {
      ++p;
    }
  }
  out.append(run, end);
}

std::size_t name_size(const QualifiedName& name) {
  return name.prefix.empty() ? name.local.size() : name.prefix.size() + 1 + name.local.size();
}

// An empty view may have no data pointer, which memcpy must not be given.
char* copy_bytes(char* to, std::string_view s) {
  if (!s.empty()) std::memcpy(to, s.data(), s.size());
  return to + s.size();
}

char* copy_name(char* to, const QualifiedName& name) {
  if (!name.prefix.empty()) {
    to = copy_bytes(to, name.prefix);
    *to++ = ':';
  }
  return copy_bytes(to, name.local);
}

// Appends `<` and the element's name when `element` is given, then the
// attributes from `first` up to the first one whose value is not plain, as
// ` name="value"` each; returns where it stopped. The run is sized first and
// copied into one resize, sparing the capacity check of every small append.
const XmlAttribute* append_plain_run(std::string& out, const QualifiedName* element,
                                     const XmlAttribute* first, const XmlAttribute* last) {
  std::size_t size = element != nullptr ? 1 + name_size(*element) : 0;
  const XmlAttribute* stop = first;
  for (; stop != last && stop->plain; ++stop) {
    size += name_size(stop->name) + stop->value.size() + 4;  // ` ="` and `"`
  }
  const std::size_t at = out.size();
  out.resize(at + size);
  char* to = out.data() + at;
  if (element != nullptr) {
    *to++ = '<';
    to = copy_name(to, *element);
  }
  for (const XmlAttribute* a = first; a != stop; ++a) {
    *to++ = ' ';
    to = copy_name(to, a->name);
    *to++ = '=';
    *to++ = '"';
    to = copy_bytes(to, a->value);
    *to++ = '"';
  }
  return stop;
}

constexpr std::string_view kIndent =
    "                                                            ";  // kMaxIndentUnits units
static_assert(kIndent.size() == 2 * limits::kMaxIndentUnits);

}  // namespace

// Room for the usual depth and bindings up front: one allocation per buffer
// per document instead of one per doubling.
XmlWriter::XmlWriter(std::string& out) : out_(&out) {
  marks_.reserve(32);
  marks_.push_back(Mark::Nothing);
  pushed_counts_.reserve(32);
  pushed_.reserve(8);
  declared_.reserve(8);
}

void XmlWriter::reset(std::string& out) {
  out_ = &out;
  declaration_written_ = false;
  xml11_ = false;
  start_tag_open_ = false;
  level_ = 0;
  marks_.clear();
  marks_.push_back(Mark::Nothing);
  // Keeping the prefixes' entries spares their allocations; a map grown by
  // many prefixes is released instead.
  if (bindings_.size() <= 16) {
    for (auto& entry : bindings_) entry.second.clear();
  } else {
    bindings_ = {};
  }
  pushed_.clear();
  pushed_counts_.clear();
  declared_.clear();
}

namespace {

// Texts up to this many bytes are escaped into a buffer on the stack and
// appended at once: documents split by markup or references give many short
// text events, where one append per escaped byte and per run between them
// costs more than the bytes.
constexpr std::size_t kShortText = 64;
constexpr std::size_t kLongestTextEscape = 5;  // "&amp;"

// What each byte is written as in text (as kEscapes.text), padded to eight
// bytes (an unescaped byte standing for itself) so that one fixed-size copy
// writes any of them.
struct TextEscape {
  char bytes[8];
  std::uint8_t size;
};

constexpr std::array<TextEscape, 256> kTextEscapes = [] {
  std::array<TextEscape, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    t[b].bytes[0] = static_cast<char>(b);
    t[b].size = 1;
  }
  auto set = [&t](unsigned char b, std::string_view escape) {
    for (std::size_t i = 0; i < escape.size(); ++i) t[b].bytes[i] = escape[i];
    t[b].size = static_cast<std::uint8_t>(escape.size());
  };
  set('&', "&amp;");
  set('<', "&lt;");
  set('>', "&gt;");
  return t;
}();

// As append_escaped with kEscapes.text, for a text of at most kShortText bytes.
void append_escaped_short_text(std::string& out, std::string_view s) {
  char buffer[kShortText * kLongestTextEscape + sizeof(TextEscape::bytes)];
  char* to = buffer;
  for (const char c : s) {
    const TextEscape& escape = kTextEscapes[static_cast<unsigned char>(c)];
    std::memcpy(to, escape.bytes, sizeof escape.bytes);
    to += escape.size;
  }
  out.append(buffer, to);
}

}  // namespace

void XmlWriter::escape_text(std::string_view s) {
  if (xml11_) {
    append_escaped_xml11(*out_, s, kEscapes.text);
  } else if (s.size() <= kShortText) {
    append_escaped_short_text(*out_, s);
  } else {
    append_escaped<'&', '<', '>'>(*out_, s, kEscapes.text);
  }
}

void XmlWriter::escape_attribute(std::string_view s) {
  if (xml11_) {
    append_escaped_xml11(*out_, s, kEscapes.attr);
  } else {
    append_escaped<'&', '<', '>', '"', '\'', '\n', '\r'>(*out_, s, kEscapes.attr);
  }
}

void XmlWriter::newline_indent(std::size_t units) {
  out_->push_back('\n');
  out_->append(kIndent.substr(0, 2 * std::min(units, limits::kMaxIndentUnits)));
}

void XmlWriter::before_markup() {
  Mark& mark = marks_.back();
  if (mark == Mark::Text) return;
  if (level_ == 0) {
    if (mark == Mark::Markup) out_->push_back('\n');
    return;
  }
  newline_indent(level_);
  mark = Mark::Markup;
}

void XmlWriter::close_start_tag() {
  if (start_tag_open_) {
    out_->push_back('>');
    start_tag_open_ = false;
  }
}

void XmlWriter::write_name(const QualifiedName& name) {
  if (!name.prefix.empty()) {
    out_->append(name.prefix);
    out_->push_back(':');
  }
  out_->append(name.local);
}

void XmlWriter::write_declaration(std::string_view version, std::string_view encoding,
                                  Standalone standalone) {
  declaration_written_ = true;
  xml11_ = version == "1.1";
  before_markup();
  out_->append("<?xml version=\"");
  out_->append(version);
  out_->append("\" encoding=\"");
  out_->append(encoding);
  out_->push_back('"');
  if (standalone == Standalone::Yes) out_->append(" standalone=\"yes\"");
  if (standalone == Standalone::No) out_->append(" standalone=\"no\"");
  out_->append("?>");
  marks_.back() = Mark::Markup;
}

XmlWriteError XmlWriter::start_document(std::string_view version, std::string_view encoding,
                                        Standalone standalone) {
  if (declaration_written_) return XmlWriteError{WriteErrorKind::SecondDeclaration};
  write_declaration(version, encoding, standalone);
  return {};
}

void XmlWriter::start_element(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                              std::span<const NamespaceBinding> bindings) {
  // Which bindings this element declares: those whose nearest enclosing
  // written binding of the same prefix has another URI (or that have none).
  const std::size_t first_pushed = pushed_.size();
  declared_.clear();
  for (const NamespaceBinding& binding : bindings) {
    auto it = bindings_.find(binding.prefix);
    if (it == bindings_.end()) {
      it = bindings_.emplace(std::string(binding.prefix), std::vector<std::string>{}).first;
    }
    std::vector<std::string>& stack = it->second;
    if (!stack.empty() && bytes_equal(stack.back(), binding.uri)) continue;
    stack.emplace_back(binding.uri);
    pushed_.push_back(&stack);
    declared_.push_back(binding);
  }
  pushed_counts_.push_back(static_cast<std::uint32_t>(pushed_.size() - first_pushed));

  if (!declaration_written_) write_declaration("1.0", "utf-8", Standalone::Absent);
  close_start_tag();
  before_markup();
  marks_.push_back(Mark::Nothing);

  const XmlAttribute* next = attributes.data();
  const XmlAttribute* const last = next + attributes.size();
  if (declared_.empty()) {
    next = append_plain_run(*out_, &name, next, last);
  } else {
    out_->push_back('<');
    write_name(name);
  }
  for (const NamespaceBinding& binding : declared_) {
    if (binding.prefix.empty()) {
      if (binding.uri.empty()) continue;
      out_->append(" xmlns=\"");
    } else {
      if (binding.prefix == "xml" || binding.prefix == "xmlns") continue;
      out_->append(" xmlns:");
      out_->append(binding.prefix);
      out_->append("=\"");
    }
    escape_attribute(binding.uri);
    out_->push_back('"');
  }
  // A plain value holds nothing to escape in either version.
  while (next != last) {
    if (next->plain) {
      next = append_plain_run(*out_, nullptr, next, last);
      continue;
    }
    out_->push_back(' ');
    write_name(next->name);
    out_->append("=\"");
    escape_attribute(next->value);
    out_->push_back('"');
    ++next;
  }
  marks_.back() = Mark::Markup;
  ++level_;
  start_tag_open_ = true;
}

void XmlWriter::characters(std::string_view text) {
  if (!declaration_written_) write_declaration("1.0", "utf-8", Standalone::Absent);
  close_start_tag();
  escape_text(text);
  marks_.back() = Mark::Text;
}

void XmlWriter::end_element(const QualifiedName& name) {
  if (start_tag_open_) {
    start_tag_open_ = false;
    out_->append("/>");
  } else {
    if (level_ > 0 && marks_.back() == Mark::Markup) newline_indent(level_ - 1);
    out_->append("</");
    write_name(name);
    out_->push_back('>');
  }
  if (level_ > 0) {
    --level_;
    marks_.pop_back();
  }
  marks_.back() = Mark::Markup;
  if (!pushed_counts_.empty()) {
    for (std::uint32_t n = pushed_counts_.back(); n > 0; --n) {
      pushed_.back()->pop_back();
      pushed_.pop_back();
    }
    pushed_counts_.pop_back();
  }
}

}  // namespace svg_sift::xml
