// The XML event writer: the fixed serialisation (declaration, escaping,
// namespace declarations, empty elements, indentation) into an output buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/event.hpp"

namespace svg_sift::xml {

// The writer's output: blocks filled one after another. Growing adds a block
// and leaves what is written where it is, so each byte of even a very large
// output is written once here and copied once, to wherever the caller takes
// it, instead of being moved again at every doubling of one string.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // The usual output, one block, is measured and copied without a walk of
  // the blocks (peer_throughput: about 50 fewer instructions per document).
  std::size_t size() const {
    if (one_block()) return static_cast<std::size_t>(cursor_ - blocks_.front().bytes.get());
    return size_of_blocks();
  }
  // Copies the size() bytes to `to`, in order.
  void copy_to(char* to) const {
    if (one_block()) {
      std::memcpy(to, blocks_.front().bytes.get(), size());
      return;
    }
    copy_blocks(to);
  }
  void append_to(std::string& out) const;
  std::string str() const;

  // Drops the contents. The first block is kept when it holds at most
  // `kept_capacity` bytes, so a buffer reused for small documents allocates
  // nothing; a larger one is released.
  void clear(std::size_t kept_capacity) {
    // The usual output, one block, is cleared here without a call (the
    // limit is already that block's end).
    if (blocks_.size() == 1 && blocks_.front().capacity <= kept_capacity) {
      cursor_ = blocks_.front().bytes.get();
      return;
    }
    clear_blocks(kept_capacity);
  }
  // Whether the block holds the next `n` bytes.
  bool holds(std::size_t n) const { return static_cast<std::size_t>(limit_ - cursor_) >= n; }
  // Whether the block holds `n` bytes from `at`, a place in the room last given.
  bool holds_from(const char* at, std::size_t n) const { return static_cast<std::size_t>(limit_ - at) >= n; }
  // Room for the next `bytes` bytes without a further block.
  void reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(limit_ - cursor_) < bytes) add_block(bytes);
  }

  // Where the next `n` bytes go, which the caller then fills: a piece sized
  // up front costs one room check, not one per part.
  char* extend(std::size_t n) {
    char* at = room(n);
    cursor_ += n;
    return at;
  }
  // Room for at least `n` more bytes, from the returned place; what the
  // caller writes there counts once it passes the end to commit. Bytes past
  // that end may have been written over, which lets a copy move whole chunks.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) add_block(n);
    return cursor_;
  }
  void commit(char* end) { cursor_ = end; }
  // Room for at least `n` more bytes from `at`, a place in the room last
  // given up to which the caller has written: `at` itself when the block
  // holds them, else, with the bytes up to `at` committed, a new block.
  char* room_from(char* at, std::size_t n) {
    if (static_cast<std::size_t>(limit_ - at) >= n) return at;
    cursor_ = at;
    add_block(n);
    return cursor_;
  }
  // std::string's names, so that appending code reads the same for both.
  void push_back(char c) { *extend(1) = c; }
  void append(std::string_view s) {
    if (!s.empty()) std::memcpy(extend(s.size()), s.data(), s.size());
  }
  void append(const char* first, const char* last) {
    append(std::string_view(first, static_cast<std::size_t>(last - first)));
  }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;  // of every block but the last, which ends at cursor_
  };

  // Starts a block with room for at least `n` bytes.
  void add_block(std::size_t n);
  void clear_blocks(std::size_t kept_capacity);
  bool one_block() const { return blocks_.size() == 1; }
  // size() and copy_to() for any number of blocks.
  std::size_t size_of_blocks() const;
  void copy_blocks(char* to) const;
  std::size_t last_size() const {
    return blocks_.empty() ? 0 : static_cast<std::size_t>(cursor_ - blocks_.back().bytes.get());
  }

  std::vector<Block> blocks_;
  char* cursor_ = nullptr;  // in the last block
  char* limit_ = nullptr;   // the end of the last block
};

// Appends the XML declaration of `version`, `encoding` and `standalone`, as
// XmlWriter::start_document writes it.
void append_declaration(OutputBuffer& out, std::string_view version, std::string_view encoding,
                        Standalone standalone);

enum class WriteErrorKind : std::uint8_t { None, SecondDeclaration };

struct XmlWriteError {
  WriteErrorKind kind = WriteErrorKind::None;
};

class XmlWriter {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit XmlWriter(OutputBuffer& out);
  // pushed_ may point at the writer's own default_bindings_.
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // Starts over, appending to `out`, as a new writer would; keeps the storage.
  void reset(OutputBuffer& out);

  // Fails, writing nothing, once a declaration has been written.
  XmlWriteError start_document(std::string_view version, std::string_view encoding,
                               Standalone standalone);
  // `bindings` are in byte order of their prefixes; each is declared unless
  // the nearest enclosing written binding of its prefix has the same URI.
  void start_element(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                     std::span<const NamespaceBinding> bindings);
  // The same with the attributes written in another order: `order` points
  // at each one to write, in turn.
  void start_element_in_order(const QualifiedName& name, std::span<const XmlAttribute* const> order,
                              std::span<const NamespaceBinding> bindings);
  // start_element by its general path alone, which the usual start tag's
  // fast path must agree with byte for byte.
  void start_element_general(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                             std::span<const NamespaceBinding> bindings);
  void end_element(const QualifiedName& name) {
    // An empty element, the most usual, is closed here without a call.
    if (start_tag_open_) {
      start_tag_open_ = false;
      char* to = out_->extend(2);
      to[0] = '/';
      to[1] = '>';
      close_level();
    } else {
      write_end_tag(name);
    }
  }
  void characters(std::string_view text);
  // characters by its general path alone, which its fast path must agree
  // with byte for byte.
  void characters_general(std::string_view text);

 private:
  enum class Mark : std::uint8_t { Nothing, Markup, Text };

  // An open element whose start tag pushed bindings: its depth (1 for the
  // root) and how many it pushed. Most elements push none and have no entry,
  // so that opening and closing one touches no list.
  struct BindingLevel {
    std::size_t depth;
    std::uint32_t pushed;
  };

  // A written binding's URI: its place in uri_text_.
  struct UriRange {
    std::size_t offset;
    std::size_t length;
  };
  using BindingStack = std::vector<UriRange>;

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  using BindingStacks = std::unordered_map<std::string, BindingStack, StringHash, std::equal_to<>>;

  std::size_t level() const { return depth_; }
  void write_declaration(std::string_view version, std::string_view encoding,
                         Standalone standalone);
  // Before markup: how many bytes of a line feed and indentation to write.
  std::size_t before_markup();
  // end_element's work for an element with content: its end tag.
  void write_end_tag(const QualifiedName& name);
  // write_end_tag for any end tag, taking room first.
  void write_end_tag_in_room(const QualifiedName& name);
  // The line feed and indentation before an end tag: how many bytes.
  std::size_t end_tag_line_break() const;
  // The end tag's bytes, in room already taken; kShortName when each part
  // of the name is short enough to copy inline.
  template <bool kShortName>
  void write_end_tag_body(const QualifiedName& name, std::size_t line_break);
  // The rest of closing an element: its bindings and its level.
  void close_level() {
    const bool pushed_bindings = binding_depth_ == depth_;
    --depth_;
    mark_ = Mark::Markup;
    // Last, so that the call is the closing one.
    if (pushed_bindings) pop_bindings();
  }
  void close_start_tag();
  // Pushes the bindings that the start tag declares, leaving them in declared_.
  std::uint32_t push_bindings(std::span<const NamespaceBinding> bindings);
  // Pushes the SVG namespace as the default, with no binding in scope.
  void push_svg_default();
  // push_bindings for any list of bindings. Out of line: most start tags
  // push none, and nearly every root only the SVG namespace.
  std::uint32_t push_listed_bindings(std::span<const NamespaceBinding> bindings);
  // Takes back the bindings of the element that closes. Out of line: most
  // elements pushed none, and their end tags are spared its registers.
  void pop_bindings();
  BindingStack& prefixed_binding_stack(std::string_view prefix);
  std::string_view uri_of(UriRange range) const { return std::string_view(uri_text_).substr(range.offset, range.length); }
  // start_element's work, with the attributes from `next` up to `last`: the
  // usual tag inline, calling nothing, and the rest handed to the general path.
  template <typename Attribute>
  void write_start_tag(const QualifiedName& name, Attribute next, Attribute last,
                       std::span<const NamespaceBinding> bindings);
  // write_start_tag for any tag. Out of line. With kUsualAttributes, the
  // root's attributes after its declaration go as the usual tag's.
  template <bool kUsualAttributes, typename Attribute>
  void write_start_tag_general(const QualifiedName& name, Attribute next, Attribute last,
                               std::span<const NamespaceBinding> bindings);
  // The usual plain attributes of a start tag, inline.
  template <typename Attribute>
  char* copy_usual_attributes(char* to, Attribute& next, Attribute last);
  // The rest of a start tag whose start is written: the attributes from
  // `next` up to `last`. Out of line.
  template <typename Attribute>
  void write_attributes(Attribute next, Attribute last);
  void write_name(const QualifiedName& name);
  void write_namespace_declaration(const NamespaceBinding& binding);
  // write_namespace_declaration for any binding; out of line.
  void write_listed_declaration(const NamespaceBinding& binding);
  // Append `s` escaped for text or for a quoted value (and, in an XML 1.1
  // document, with its restricted characters as character references).
  void escape_text(std::string_view s);
  void escape_attribute(std::string_view s);

  OutputBuffer* out_;
  bool declaration_written_ = false;
  bool xml11_ = false;
  bool start_tag_open_ = false;
  // How many elements are open.
  std::size_t depth_ = 0;
  // What was last written at the innermost level: in the innermost open
  // element, or in the document when none is open. The levels around it need
  // no mark of their own: closing an element leaves its parent's mark Markup,
  // whatever it was before the element opened.
  Mark mark_ = Mark::Nothing;
  std::vector<BindingLevel> binding_levels_;
  // The depth of the innermost entry of binding_levels_, 0 when it is empty:
  // closing an element tests it alone, as no element is at depth 0.
  std::size_t binding_depth_ = 0;
  // For each prefix, the URIs of its written bindings on open elements,
  // innermost last: the nearest enclosing binding is one lookup away. The
  // empty prefix, which nearly every start tag binds, has its own stack and
  // is spared the hashing.
  BindingStack default_bindings_;
  BindingStacks bindings_;
  // The binding stacks the open elements pushed onto, in push order.
  std::vector<BindingStack*> pushed_;
  // The URIs of the written bindings on open elements, one after another in
  // push order, each written past the last one still in use: a popped URI
  // costs nothing, and a document's usual one binding, the SVG namespace on
  // its root, no allocation.
  std::string uri_text_;
  // Scratch: the bindings the current start tag declares.
  std::vector<NamespaceBinding> declared_;
};

}  // namespace svg_sift::xml
