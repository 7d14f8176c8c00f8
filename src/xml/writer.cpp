// The XML event writer: fixed layout, escaping and namespace declarations.
#include "xml/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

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

// Whether `s` holds a byte that an attribute value of an XML 1.0 document
// escapes, looked for by blocks: the last one overlaps the one before, and a
// text shorter than a block is copied into one padded with zero bytes, which
// are not escaped.
bool holds_attribute_escape(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  if (s.size() < 16) {
    char padded[16] = {};
    if (!s.empty()) std::memcpy(padded, p, s.size());
    return block_holds<'&', '<', '>', '"', '\'', '\n', '\r'>(padded);
  }
  for (; end - p > 16; p += 16) {
    if (block_holds<'&', '<', '>', '"', '\'', '\n', '\r'>(p)) return true;
  }
  return block_holds<'&', '<', '>', '"', '\'', '\n', '\r'>(end - 16);
}

// Appends `s`, escaped by `table`, copying each run that needs no escape at once.
template <unsigned char... Special>
void append_escaped(OutputBuffer& out, std::string_view s,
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

void append_character_reference(OutputBuffer& out, unsigned value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out.append("&#x");
  if (value >= 0x10) out.push_back(kHex[value >> 4]);
  out.push_back(kHex[value & 0xF]);
  out.push_back(';');
}

// As append_escaped, and every restricted character of XML 1.1 becomes a
// character reference.
void append_escaped_xml11(OutputBuffer& out, std::string_view s,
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

// Copies the bytes of `s` to `to`. A name, a value or a run of attributes is
// short as a rule: up to sixteen bytes go as two overlapping loads and stores
// of eight or four bytes (or three single bytes), up to 64 as two or four of
// sixteen, without a call into the library's memcpy.
// copy_bytes for at most kShortCopy bytes, which calls nothing.
constexpr std::size_t kShortCopy = 64;
SVG_SIFT_ALWAYS_INLINE char* copy_short_bytes(char* to, std::string_view s) {
  const std::size_t n = s.size();
  const char* from = s.data();
  if (n > 16) {
    const ByteBlock first = load_block(from);
    const ByteBlock last = load_block(from + n - 16);
    if (n > 32) {
      const ByteBlock second = load_block(from + 16);
      const ByteBlock third = load_block(from + n - 32);
      store_block(to + 16, second);
      store_block(to + n - 32, third);
    }
    store_block(to, first);
    store_block(to + n - 16, last);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

SVG_SIFT_ALWAYS_INLINE char* copy_bytes(char* to, std::string_view s) {
  if (s.size() > kShortCopy) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
  }
  return copy_short_bytes(to, s);
}

// copy_bytes for at most kMediumCopy bytes, which calls nothing either: past
// kShortCopy, four blocks at a time, the last four overlapping those before.
// Most values and runs of attributes past kShortCopy bytes are this short.
// Fast path (peer_throughput: 1.3% fewer instructions on the corpus than the
// usual start tag taking only runs up to kShortCopy).
constexpr std::size_t kMediumCopy = 256;
SVG_SIFT_ALWAYS_INLINE char* copy_medium_bytes(char* to, std::string_view s) {
  const std::size_t n = s.size();
  if (n <= kShortCopy) return copy_short_bytes(to, s);
  const char* const from = s.data();
  auto copy_64 = [to, from](std::size_t at) {
    const ByteBlock a = load_block(from + at);
    const ByteBlock b = load_block(from + at + 16);
    const ByteBlock c = load_block(from + at + 32);
    const ByteBlock d = load_block(from + at + 48);
    store_block(to + at, a);
    store_block(to + at + 16, b);
    store_block(to + at + 32, c);
    store_block(to + at + 48, d);
  };
  for (std::size_t at = 0; at + 64 < n; at += 64) copy_64(at);
  copy_64(n - 64);
  return to + n;
}

// Copies `name` as prefix:local; with kShort, each part must be at most
// kShortCopy bytes.
template <bool kShort = false>
SVG_SIFT_ALWAYS_INLINE char* copy_name(char* to, const QualifiedName& name) {
  if (!name.prefix.empty()) {
    to = kShort ? copy_short_bytes(to, name.prefix) : copy_bytes(to, name.prefix);
    *to++ = ':';
  }
  return kShort ? copy_short_bytes(to, name.local) : copy_bytes(to, name.local);
}

std::size_t plain_attribute_size(const XmlAttribute& a) {
  return name_size(a.name) + a.value.size() + 4;  // ` ="` and `"`
}

// A plain value holds nothing to escape in either version.
SVG_SIFT_ALWAYS_INLINE char* copy_plain_attribute(char* to, const XmlAttribute& a) {
  *to++ = ' ';
  to = copy_name(to, a.name);
  *to++ = '=';
  *to++ = '"';
  to = copy_bytes(to, a.value);
  *to++ = '"';
  return to;
}

// Whether an attribute's input bytes are those the writer would write for it
// (see XmlAttribute::as_written), and where they stand: from the space before
// its name to its closing quote.
bool stands_as_written(const XmlAttribute& a) { return a.plain & a.as_written; }
const char* written_begin(const XmlAttribute& a) {
  return (a.name.prefix.empty() ? a.name.local.data() : a.name.prefix.data()) - 1;
}
const char* written_end(const XmlAttribute& a) { return a.value.data() + a.value.size() + 1; }

// Whether `a` stands as written right after `end`, where the attribute before
// it ends in the input: its place is tested first, as it tells most
// attributes apart when they are written in another order than the input's.
SVG_SIFT_ALWAYS_INLINE bool continues_run(const XmlAttribute& a, const char* end) {
  return written_begin(a) == end && stands_as_written(a);
}

// Writes the run of plain attributes from `next` on at `to`, a place in the
// room `out` last gave; returns the end of what it wrote, leaving `next` past
// the run. An attribute that stands in the input as written goes, with those
// that follow it there, as one copy of the input.
// Fast path (filter_throughput: 1.7% fewer instructions on the corpus, 0.6% on icons).
template <typename Attribute>
SVG_SIFT_ALWAYS_INLINE char* copy_plain_attributes(OutputBuffer& out, char* to, Attribute& next, Attribute last) {
  while (next != last && next->plain) {
    if (next->as_written) {
      const char* const begin = written_begin(*next);
      const char* end = written_end(*next);
      while (++next != last && continues_run(*next, end)) end = written_end(*next);
      const std::string_view run(begin, static_cast<std::size_t>(end - begin));
      to = copy_bytes(out.room_from(to, run.size()), run);
      continue;
    }
    to = out.room_from(to, plain_attribute_size(*next));
    to = copy_plain_attribute(to, *next);
    ++next;
  }
  return to;
}

// Walks attributes through a list of pointers at them, as a pointer walks
// them in a list.
class OrderedAttribute {
 public:
  explicit OrderedAttribute(const XmlAttribute* const* at) : at_(at) {}
  const XmlAttribute& operator*() const { return **at_; }
  const XmlAttribute* operator->() const { return *at_; }
  OrderedAttribute& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const OrderedAttribute& other) const { return at_ == other.at_; }

 private:
  const XmlAttribute* const* at_;
};

// A line feed and the deepest indentation, then padding to a whole number of
// 16-byte chunks: Before markup writes a prefix of the first
// kMaxIndentUnits * 2 + 1 bytes, and copying all of kLineBreak every time, a
// few fixed-size moves, is cheaper than a copy of the exact length.
constexpr std::size_t kChunk = 16;
constexpr std::size_t kLineBreakBytes = 1 + 2 * limits::kMaxIndentUnits;
constexpr std::size_t kLineBreakCopy = (kLineBreakBytes + kChunk - 1) / kChunk * kChunk;
constexpr std::array<char, kLineBreakCopy> kLineBreak = [] {
  std::array<char, kLineBreakCopy> bytes{};
  bytes.fill(' ');
  bytes[0] = '\n';
  return bytes;
}();

std::size_t line_break_size(std::size_t units) {
  return 1 + 2 * std::min(units, limits::kMaxIndentUnits);
}

// Writes the first `n` bytes of kLineBreak, and up to the rest of it past
// them, which the caller's room must hold (kLineBreakCopy bytes from `to`)
// and which later bytes overwrite. A line break of up to seven levels, as
// nearly every one is, takes one chunk.
char* copy_line_break(char* to, std::size_t n) {
  if (n <= kChunk) {
    std::memcpy(to, kLineBreak.data(), kChunk);
  } else {
    std::memcpy(to, kLineBreak.data(), kLineBreakCopy);
  }
  return to + n;
}

constexpr std::size_t kInitialBlockBytes = 4096;

// Whether `uri` is the view kSvgNamespace itself, not merely its bytes.
bool is_svg_constant(std::string_view uri) {
  return uri.data() == kSvgNamespace.data() && uri.size() == kSvgNamespace.size();
}

// Whether `bindings` is the SVG namespace as the default and nothing else,
// as on nearly every root.
SVG_SIFT_ALWAYS_INLINE bool is_svg_default_alone(std::span<const NamespaceBinding> bindings) {
  return bindings.size() == 1 && bindings[0].prefix.empty() &&
         (is_svg_constant(bindings[0].uri) || bytes_equal(bindings[0].uri, kSvgNamespace));
}

// The declaration of the SVG namespace as the default, as
// XmlWriter::write_namespace_declaration writes it.
constexpr std::string_view kSvgDefaultDeclaration = " xmlns=\"http://www.w3.org/2000/svg\"";
static_assert(kSvgDefaultDeclaration.substr(8, kSvgNamespace.size()) == kSvgNamespace);

// The declaration of nearly every output, and whether it is the one asked for.
constexpr std::string_view kUsualDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
bool is_usual_declaration(std::string_view version, std::string_view encoding, Standalone standalone) {
  return version == "1.0" && encoding == "utf-8" && standalone == Standalone::Absent;
}

// The writer's URI text is released after a document when it has grown past
// this, rather than kept for the next.
constexpr std::size_t kKeptUriBytes = 64 * 1024;

}  // namespace

std::size_t OutputBuffer::size_of_blocks() const {
  std::size_t total = last_size();
  for (std::size_t i = 0; i + 1 < blocks_.size(); ++i) total += blocks_[i].size;
  return total;
}

void OutputBuffer::copy_blocks(char* to) const {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::size_t n = i + 1 < blocks_.size() ? blocks_[i].size : last_size();
    if (n > 0) std::memcpy(to, blocks_[i].bytes.get(), n);
    to += n;
  }
}

// Block by block: a resize first would fill the string with zeros only to
// overwrite them.
void OutputBuffer::append_to(std::string& out) const {
  out.reserve(out.size() + size());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::size_t n = i + 1 < blocks_.size() ? blocks_[i].size : last_size();
    out.append(blocks_[i].bytes.get(), n);
  }
}

std::string OutputBuffer::str() const {
  std::string s;
  append_to(s);
  return s;
}

void OutputBuffer::clear_blocks(std::size_t kept_capacity) {
  if (blocks_.empty()) return;
  if (blocks_.front().capacity > kept_capacity) {
    blocks_.clear();
    cursor_ = nullptr;
    limit_ = nullptr;
    return;
  }
  blocks_.resize(1);
  cursor_ = blocks_.front().bytes.get();
  limit_ = cursor_ + blocks_.front().capacity;
}

// Each new block is at least as large as all before it together, so an
// output of n bytes takes about log2(n) blocks and at most about 2n bytes of
// capacity, of which only the pages written are touched.
void OutputBuffer::add_block(std::size_t n) {
  std::size_t capacity = std::max(n, kInitialBlockBytes);
  if (!blocks_.empty()) {
    std::size_t total = 0;
    for (const Block& block : blocks_) total += block.capacity;
    capacity = std::max(capacity, total);
    const std::size_t written = last_size();
    if (written == 0) {
      // An empty last block is replaced rather than left in the chain.
      blocks_.pop_back();
    } else {
      blocks_.back().size = written;
    }
  }
  Block& block = blocks_.emplace_back();
  block.bytes.reset(new char[capacity]);
  block.capacity = capacity;
  cursor_ = block.bytes.get();
  limit_ = cursor_ + block.capacity;
}

XmlWriter::XmlWriter(OutputBuffer& out) : out_(&out) {
  // Room for the usual bindings up front: one allocation per vector per
  // document instead of one per doubling.
  binding_levels_.reserve(8);
  pushed_.reserve(8);
  declared_.reserve(8);
}

void XmlWriter::reset(OutputBuffer& out) {
  out_ = &out;
  declaration_written_ = false;
  xml11_ = false;
  start_tag_open_ = false;
  depth_ = 0;
  mark_ = Mark::Nothing;
  binding_levels_.clear();
  binding_depth_ = 0;
  default_bindings_.clear();
  // Keeping the prefixes' entries spares their allocations; a map grown by
  // many prefixes is released instead.
  if (bindings_.size() <= 16) {
    for (auto& entry : bindings_) entry.second.clear();
  } else {
    // A fresh map moved in: assigning `{}` would keep the bucket array.
    bindings_ = BindingStacks();
  }
  pushed_.clear();
  declared_.clear();
  if (uri_text_.capacity() > kKeptUriBytes) std::string().swap(uri_text_);
}

namespace {

// Texts up to this many bytes are escaped straight into the output, in room
// taken once for the longest result: documents split by markup or references
// give many short text events, where one append per escaped byte and per run
// between them costs more than the bytes.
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

// Writes the escape of `c` at `to`; returns the end of what it wrote.
char* put_text_escape(char* to, char c) {
  const TextEscape& escape = kTextEscapes[static_cast<unsigned char>(c)];
  std::memcpy(to, escape.bytes, sizeof escape.bytes);
  return to + escape.size;
}

// The lanes of a block that hold a byte text escapes.
unsigned text_escape_lanes(ByteBlock block) {
  return lane_bits((block == '&') | (block == '<') | (block == '>'));
}

// The lanes of a word of eight bytes that hold a byte text escapes, one bit
// per lane, the first byte's in bit 0: the word is compared as the low half
// of a block whose high half is zeros, bytes that stand for themselves.
unsigned text_escape_lanes(std::uint64_t bytes) { return text_escape_lanes(block_from_low_word(bytes)); }

// Escapes the `n` (fewer than eight) bytes held in the low lanes of `word`
// into `to`, which has room for eight bytes past the escaped text; returns
// the end of the escaped text. The word is stored whole and the output
// advanced up to the first byte to escape, whose escape follows; the word is
// then shifted past it.
char* put_escaped_word(char* to, std::uint64_t word, std::size_t n) {
  while (n != 0) {
    store_le64(to, word);
    const unsigned special = text_escape_lanes(word) & ((1u << n) - 1);
    if (special == 0) return to + n;
    const auto plain = static_cast<std::size_t>(std::countr_zero(special));
    to = put_text_escape(to + plain, static_cast<char>(word >> (8 * plain)));
    // plain < n < 8, so the shift stays below 64.
    word >>= 8 * (plain + 1);
    n -= plain + 1;
  }
  return to;
}

// As append_escaped with kEscapes.text, for a text of at most kShortText
// bytes, escaped in room taken once for the longest result. Sixteen bytes,
// then eight, are read and stored whole while that many remain, and the
// output advanced only up to the first byte to escape, whose escape follows;
// the bytes after it are stored again with the next piece. The last fewer
// than eight go as one word: the text's last eight bytes shifted past those
// done, or, in a text shorter than eight, its bytes gathered by two
// overlapping four-byte loads or one by one.
void append_escaped_short_text(OutputBuffer& out, std::string_view s) {
  char* to = out.room(s.size() * kLongestTextEscape + 16);
  const char* p = s.data();
  const char* const end = p + s.size();
  while (end - p >= 16) {
    const ByteBlock block = load_block(p);
    store_block(to, block);
    const unsigned special = text_escape_lanes(block);
    if (special == 0) {
      p += 16;
      to += 16;
      continue;
    }
    const auto plain = static_cast<unsigned>(std::countr_zero(special));
    p += plain;
    to = put_text_escape(to + plain, *p++);
  }
  while (end - p >= 8) {
    const std::uint64_t word = load_le64(p);
    store_le64(to, word);
    const unsigned special = text_escape_lanes(word);
    if (special == 0) {
      p += 8;
      to += 8;
      continue;
    }
    const auto plain = static_cast<unsigned>(std::countr_zero(special));
    p += plain;
    to = put_text_escape(to + plain, *p++);
  }
  const auto n = static_cast<std::size_t>(end - p);
  std::uint64_t word = 0;
  if (s.size() >= 8) {
    if (n != 0) word = load_le64(end - 8) >> (8 * (8 - n));
  } else {
    word = load_le_up_to_8(p, n);
  }
  out.commit(put_escaped_word(to, word, n));
}

// Texts up to this many bytes with nothing to escape, as most are, are
// copied by characters() without a call.
constexpr std::size_t kShortPlainText = 16;

// Copies `s`, of at most kShortPlainText bytes, to `to`, which has room for
// kShortPlainText bytes, as two overlapping words (or one gathered word) that
// are also tested for a byte text escapes; returns the end of the copy, or
// nullptr, having written over the room, when the text holds such a byte.
SVG_SIFT_ALWAYS_INLINE char* copy_short_plain_text(char* to, std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 8) {
    const std::uint64_t first = load_le64(s.data());
    const std::uint64_t last = load_le64(s.data() + n - 8);
    if ((text_escape_lanes(first) | text_escape_lanes(last)) != 0) return nullptr;
    store_le64(to, first);
    store_le64(to + n - 8, last);
    return to + n;
  }
  const std::uint64_t word = load_le_up_to_8(s.data(), n);
  if (text_escape_lanes(word) != 0) return nullptr;
  store_le64(to, word);
  return to + n;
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

std::size_t XmlWriter::before_markup() {
  if (mark_ == Mark::Text) return 0;
  if (level() == 0) return mark_ == Mark::Markup ? 1 : 0;
  mark_ = Mark::Markup;
  return line_break_size(level());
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

void append_declaration(OutputBuffer& out, std::string_view version, std::string_view encoding,
                        Standalone standalone) {
  // Sized first and copied into one piece of room.
  constexpr std::string_view kOpen = "<?xml version=\"";
  constexpr std::string_view kEncoding = "\" encoding=\"";
  const std::string_view close = standalone == Standalone::Yes  ? "\" standalone=\"yes\"?>"
                                 : standalone == Standalone::No ? "\" standalone=\"no\"?>"
                                                                : "\"?>";
  char* to = out.extend(kOpen.size() + version.size() + kEncoding.size() + encoding.size() + close.size());
  to = copy_bytes(to, kOpen);
  to = copy_bytes(to, version);
  to = copy_bytes(to, kEncoding);
  to = copy_bytes(to, encoding);
  copy_bytes(to, close);
}

SVG_SIFT_NOINLINE void XmlWriter::write_declaration(std::string_view version, std::string_view encoding,
                                                    Standalone standalone) {
  declaration_written_ = true;
  xml11_ = version == "1.1";
  out_->append(std::string_view(kLineBreak.data(), before_markup()));
  // Fast path (peer_throughput, a document of its root alone: 80 fewer
  // instructions): the declaration of nearly every output, as one constant.
  if (is_usual_declaration(version, encoding, standalone)) {
    out_->append(kUsualDeclaration);
  } else {
    append_declaration(*out_, version, encoding, standalone);
  }
  mark_ = Mark::Markup;
}

// ` xmlns="URI"` or ` xmlns:PREFIX="URI"`; nothing for the bindings no start
// tag declares (an empty default namespace, the xml and xmlns prefixes).
// Inline for the binding push_bindings' fast path gives, the SVG constant
// itself as the default, written as one constant.
SVG_SIFT_ALWAYS_INLINE void XmlWriter::write_namespace_declaration(const NamespaceBinding& binding) {
  if (is_svg_constant(binding.uri) && binding.prefix.empty()) {
    std::memcpy(out_->extend(kSvgDefaultDeclaration.size()), kSvgDefaultDeclaration.data(),
                kSvgDefaultDeclaration.size());
    return;
  }
  write_listed_declaration(binding);
}

SVG_SIFT_NOINLINE void XmlWriter::write_listed_declaration(const NamespaceBinding& binding) {
  if (binding.prefix.empty() ? binding.uri.empty() : binding.prefix == "xml" || binding.prefix == "xmlns") return;
  constexpr std::string_view kXmlns = " xmlns";
  const std::size_t prefix_size = binding.prefix.empty() ? 0 : binding.prefix.size() + 1;
  // Fast path (peer_throughput, a document of its root alone: 130 fewer
  // instructions): a URI with nothing to escape, as nearly every one, is
  // copied with the rest in one piece.
  if (!xml11_ && !holds_attribute_escape(binding.uri)) {
    char* to = out_->extend(kXmlns.size() + prefix_size + 2 + binding.uri.size() + 1);
    to = copy_bytes(to, kXmlns);
    if (prefix_size != 0) {
      *to++ = ':';
      to = copy_bytes(to, binding.prefix);
    }
    *to++ = '=';
    *to++ = '"';
    to = copy_bytes(to, binding.uri);
    *to = '"';
    return;
  }
  out_->append(kXmlns);
  if (prefix_size != 0) {
    out_->push_back(':');
    out_->append(binding.prefix);
  }
  out_->append("=\"");
  escape_attribute(binding.uri);
  out_->push_back('"');
}

XmlWriteError XmlWriter::start_document(std::string_view version, std::string_view encoding,
                                        Standalone standalone) {
  if (declaration_written_) return XmlWriteError{WriteErrorKind::SecondDeclaration};
  // The usual declaration as the first bytes of the output, calling nothing.
  // Fast path (peer_throughput: about 17 fewer instructions per document).
  if (mark_ == Mark::Nothing && is_usual_declaration(version, encoding, standalone)) {
    declaration_written_ = true;
    std::memcpy(out_->extend(kUsualDeclaration.size()), kUsualDeclaration.data(), kUsualDeclaration.size());
    mark_ = Mark::Markup;
    return {};
  }
  write_declaration(version, encoding, standalone);
  return {};
}

XmlWriter::BindingStack& XmlWriter::prefixed_binding_stack(std::string_view prefix) {
  auto it = bindings_.find(prefix);
  if (it == bindings_.end()) {
    it = bindings_.emplace(std::string(prefix), BindingStack{}).first;
  }
  return it->second;
}

// Which bindings this element declares: those whose nearest enclosing written
// binding of the same prefix has another URI (or that have none).
// Fast path (peer_throughput, a document of its root alone: 120 fewer
// instructions): the one binding of nearly every root, the SVG namespace as
// the default with no binding in scope, is pushed inline with its URI copied
// at a fixed size, and declared as one constant (write_namespace_declaration).
SVG_SIFT_ALWAYS_INLINE std::uint32_t XmlWriter::push_bindings(std::span<const NamespaceBinding> bindings) {
  if (pushed_.empty() && is_svg_default_alone(bindings)) {
    push_svg_default();
    declared_.push_back(NamespaceBinding{{}, kSvgNamespace});
    return 1;
  }
  return push_listed_bindings(bindings);
}

SVG_SIFT_ALWAYS_INLINE void XmlWriter::push_svg_default() {
  if (uri_text_.size() < kSvgNamespace.size()) uri_text_.resize(kSvgNamespace.size());
  std::memcpy(uri_text_.data(), kSvgNamespace.data(), kSvgNamespace.size());
  default_bindings_.push_back(UriRange{0, kSvgNamespace.size()});
  pushed_.push_back(&default_bindings_);
}

SVG_SIFT_NOINLINE std::uint32_t XmlWriter::push_listed_bindings(std::span<const NamespaceBinding> bindings) {
  std::uint32_t pushed = 0;
  for (const NamespaceBinding& binding : bindings) {
    BindingStack& stack = binding.prefix.empty() ? default_bindings_ : prefixed_binding_stack(binding.prefix);
    if (!stack.empty() && bytes_equal(uri_of(stack.back()), binding.uri)) continue;
    // Past the innermost URI still in use: those of closed elements are
    // written over.
    std::size_t offset = 0;
    if (!pushed_.empty()) offset = pushed_.back()->back().offset + pushed_.back()->back().length;
    const UriRange range{offset, binding.uri.size()};
    if (uri_text_.size() < range.offset + range.length) uri_text_.resize(range.offset + range.length);
    if (range.length != 0) std::memcpy(uri_text_.data() + range.offset, binding.uri.data(), range.length);
    stack.push_back(range);
    pushed_.push_back(&stack);
    declared_.push_back(binding);
    ++pushed;
  }
  return pushed;
}

SVG_SIFT_NOINLINE void XmlWriter::pop_bindings() {
  for (std::uint32_t n = binding_levels_.back().pushed; n > 0; --n) {
    pushed_.back()->pop_back();
    pushed_.pop_back();
  }
  binding_levels_.pop_back();
  binding_depth_ = binding_levels_.empty() ? 0 : binding_levels_.back().depth;
}

// Writes the plain attributes from `next` on at `to`, a place in the room
// the output last gave, while each has room there and its names and value (or
// the run of attributes it opens, copied from the input) are of the usual
// sizes, calling nothing; returns the end of what it wrote, leaving `next`
// at the first attribute it did not write.
template <typename Attribute>
SVG_SIFT_ALWAYS_INLINE char* XmlWriter::copy_usual_attributes(char* to, Attribute& next, const Attribute last) {
  while (next != last && next->plain) {
    if (next->as_written) {
      Attribute after = next;
      const char* const begin = written_begin(*after);
      const char* end = written_end(*after);
      while (++after != last && continues_run(*after, end)) end = written_end(*after);
      const auto n = static_cast<std::size_t>(end - begin);
      if (n > kMediumCopy || !out_->holds_from(to, n)) break;
      to = copy_medium_bytes(to, std::string_view(begin, n));
      next = after;
      continue;
    }
    const XmlAttribute& a = *next;
    if (a.name.prefix.size() > kShortCopy || a.name.local.size() > kShortCopy || a.value.size() > kMediumCopy ||
        !out_->holds_from(to, plain_attribute_size(a))) {
      break;
    }
    *to++ = ' ';
    to = copy_name<true>(to, a.name);
    *to++ = '=';
    *to++ = '"';
    to = copy_medium_bytes(to, a.value);
    *to++ = '"';
    ++next;
  }
  return to;
}

// The usual start tag, with no bindings to declare, room in the block and
// plain attributes of usual sizes, is written here calling nothing, so that
// no register needs saving; any other tag goes to the general path whole,
// and an attribute of another kind, with those after it, to its loop.
// Fast path (filter_throughput: 0.8% fewer instructions on the corpus, 0.2% on icons).
template <typename Attribute>
SVG_SIFT_ALWAYS_INLINE void XmlWriter::write_start_tag(const QualifiedName& name, Attribute next, const Attribute last,
                                                       std::span<const NamespaceBinding> bindings) {
  // Room for the parent's '>', the line break and what copying it may write
  // past its end, '<' and the longest name that goes this way: each part
  // under kShortCopy bytes, tested at once, and no measuring of the name.
  if (!bindings.empty() || !declaration_written_ || (name.prefix.size() | name.local.size()) >= kShortCopy ||
      !out_->holds(2 + 2 * kLineBreakCopy + 2 * kShortCopy)) {
    write_start_tag_general<true>(name, next, last, bindings);
    return;
  }
  const bool close_parent = start_tag_open_;
  const std::size_t line_break = before_markup();
  ++depth_;
  mark_ = Mark::Markup;
  char* to = out_->room(0);
  if (close_parent) *to++ = '>';
  to = copy_line_break(to, line_break);
  *to++ = '<';
  to = copy_name<true>(to, name);
  to = copy_usual_attributes(to, next, last);
  out_->commit(to);
  if (next != last) {
    write_attributes(next, last);
    return;
  }
  start_tag_open_ = true;
}

template <bool kUsualAttributes, typename Attribute>
SVG_SIFT_NOINLINE void XmlWriter::write_start_tag_general(const QualifiedName& name, Attribute next,
                                                          const Attribute last,
                                                          std::span<const NamespaceBinding> bindings) {
  // The usual root: the SVG namespace as the default, nothing in scope and
  // the declaration written. Its declaration goes into the room of the name,
  // without the list of declared bindings.
  // Fast path (filter_throughput: 0.47% fewer instructions on icons, about 45 per document).
  if constexpr (kUsualAttributes) {
    if (declaration_written_ && pushed_.empty() && is_svg_default_alone(bindings)) {
      push_svg_default();
      const bool close_parent = start_tag_open_;
      const std::size_t line_break = before_markup();
      ++depth_;
      mark_ = Mark::Markup;
      binding_levels_.push_back(BindingLevel{depth_, 1});
      binding_depth_ = depth_;
      char* to = out_->room((close_parent ? 1 : 0) + line_break + 1 + name_size(name) +
                            kSvgDefaultDeclaration.size() + kLineBreakCopy);
      if (close_parent) *to++ = '>';
      to = copy_line_break(to, line_break);
      *to++ = '<';
      to = copy_name(to, name);
      std::memcpy(to, kSvgDefaultDeclaration.data(), kSvgDefaultDeclaration.size());
      to = copy_usual_attributes(to + kSvgDefaultDeclaration.size(), next, last);
      out_->commit(to);
      if (next != last) {
        write_attributes(next, last);
        return;
      }
      start_tag_open_ = true;
      return;
    }
  }
  // declared_ holds the `pushed` bindings this tag declares; it is cleared
  // and read only when the tag has bindings, as few tags do.
  std::uint32_t pushed = 0;
  if (!bindings.empty()) {
    declared_.clear();
    pushed = push_bindings(bindings);
  }
  if (!declaration_written_) write_declaration("1.0", "utf-8", Standalone::Absent);

  // The parent's pending '>', the line break Before markup asks for, '<',
  // the name and, when no namespace declaration has to come first, the run
  // of plain attributes that opens the list: each piece copied into room
  // that the block mostly has already.
  const bool close_parent = start_tag_open_;
  const std::size_t line_break = before_markup();
  ++depth_;
  mark_ = Mark::Markup;
  if (pushed > 0) {
    binding_levels_.push_back(BindingLevel{depth_, pushed});
    binding_depth_ = depth_;
  }
  char* to = out_->room((close_parent ? 1 : 0) + line_break + 1 + name_size(name) + kLineBreakCopy);
  if (close_parent) *to++ = '>';
  to = copy_line_break(to, line_break);
  *to++ = '<';
  to = copy_name(to, name);
  if (pushed == 0) to = copy_plain_attributes(*out_, to, next, last);
  out_->commit(to);

  if (pushed > 0) {
    for (const NamespaceBinding& binding : declared_) write_namespace_declaration(binding);
    // Fast path (filter_throughput: 0.1% fewer instructions on icons).
    if constexpr (kUsualAttributes) out_->commit(copy_usual_attributes(out_->room(0), next, last));
  }
  if (next != last) {
    write_attributes(next, last);
    return;
  }
  start_tag_open_ = true;
}

template <typename Attribute>
SVG_SIFT_NOINLINE void XmlWriter::write_attributes(Attribute next, const Attribute last) {
  while (next != last) {
    if (next->plain) {
      out_->commit(copy_plain_attributes(*out_, out_->room(0), next, last));
      continue;
    }
    out_->push_back(' ');
    write_name(next->name);
    out_->append("=\"");
    escape_attribute(next->value);
    out_->push_back('"');
    ++next;
  }
  start_tag_open_ = true;
}

void XmlWriter::start_element(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                              std::span<const NamespaceBinding> bindings) {
  write_start_tag(name, attributes.data(), attributes.data() + attributes.size(), bindings);
}

void XmlWriter::start_element_in_order(const QualifiedName& name, std::span<const XmlAttribute* const> order,
                                       std::span<const NamespaceBinding> bindings) {
  write_start_tag(name, OrderedAttribute(order.data()), OrderedAttribute(order.data() + order.size()), bindings);
}

void XmlWriter::start_element_general(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                                      std::span<const NamespaceBinding> bindings) {
  write_start_tag_general<false>(name, attributes.data(), attributes.data() + attributes.size(), bindings);
}

// A short text with nothing to escape, once the declaration is written, is
// copied here calling nothing; any other goes to the general path.
// Fast path (peer_throughput: 0.55% fewer instructions on the corpus, 1.5% on icons).
void XmlWriter::characters(std::string_view text) {
  if (declaration_written_ && !xml11_ && text.size() <= kShortPlainText && out_->holds(1 + kShortPlainText)) {
    char* to = out_->room(0);
    const bool close_parent = start_tag_open_;
    *to = '>';
    if (char* const end = copy_short_plain_text(to + (close_parent ? 1 : 0), text)) {
      out_->commit(end);
      start_tag_open_ = false;
      mark_ = Mark::Text;
      return;
    }
  }
  characters_general(text);
}

SVG_SIFT_NOINLINE void XmlWriter::characters_general(std::string_view text) {
  if (!declaration_written_) write_declaration("1.0", "utf-8", Standalone::Absent);
  close_start_tag();
  escape_text(text);
  mark_ = Mark::Text;
}

// The usual end tag, with room in the block and a short name, calls nothing
// but, last, pop_bindings, so no register needs saving (peer_throughput:
// about 0.2% fewer instructions on the corpus); the rest first take room or
// copy a long name, then write the same bytes.
SVG_SIFT_ALWAYS_INLINE std::size_t XmlWriter::end_tag_line_break() const {
  return level() > 0 && mark_ == Mark::Markup ? line_break_size(level() - 1) : 0;
}

// The room asked for is that of the longest line break and the longest name
// that go this way (each part under kShortCopy bytes, tested at once), so
// that the name is not measured.
SVG_SIFT_NOINLINE void XmlWriter::write_end_tag(const QualifiedName& name) {
  constexpr std::size_t kMostRoom = kLineBreakCopy + 3 + 2 * kShortCopy + kLineBreakCopy;
  if (!out_->holds(kMostRoom) || (name.local.size() | name.prefix.size()) >= kShortCopy) {
    write_end_tag_in_room(name);
    return;
  }
  write_end_tag_body<true>(name, end_tag_line_break());
}

SVG_SIFT_NOINLINE void XmlWriter::write_end_tag_in_room(const QualifiedName& name) {
  const std::size_t line_break = end_tag_line_break();
  out_->reserve(line_break + 3 + name_size(name) + kLineBreakCopy);
  write_end_tag_body<false>(name, line_break);
}

template <bool kShortName>
SVG_SIFT_ALWAYS_INLINE void XmlWriter::write_end_tag_body(const QualifiedName& name, std::size_t line_break) {
  char* to = out_->room(0);
  to = copy_line_break(to, line_break);
  *to++ = '<';
  *to++ = '/';
  to = copy_name<kShortName>(to, name);
  *to++ = '>';
  out_->commit(to);
  if (level() > 0) {
    close_level();
  } else {
    mark_ = Mark::Markup;
  }
}

}  // namespace svg_sift::xml
