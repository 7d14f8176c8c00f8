// The XML event writer: the fixed serialisation (declaration, escaping,
// namespace declarations, empty elements, indentation) into one buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/event.hpp"

namespace svg_sift::xml {

enum class WriteErrorKind : std::uint8_t { None, SecondDeclaration };

struct XmlWriteError {
  WriteErrorKind kind = WriteErrorKind::None;
};

class XmlWriter {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit XmlWriter(std::string& out);

  // Starts over, appending to `out`, as a new writer would; keeps the storage.
  void reset(std::string& out);

  // Fails, writing nothing, once a declaration has been written.
  XmlWriteError start_document(std::string_view version, std::string_view encoding,
                               Standalone standalone);
  // `bindings` are in byte order of their prefixes; each is declared unless
  // the nearest enclosing written binding of its prefix has the same URI.
  void start_element(const QualifiedName& name, std::span<const XmlAttribute> attributes,
                     std::span<const NamespaceBinding> bindings);
  void end_element(const QualifiedName& name);
  void characters(std::string_view text);

 private:
  enum class Mark : std::uint8_t { Nothing, Markup, Text };

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  using BindingStacks =
      std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>>;

  void write_declaration(std::string_view version, std::string_view encoding,
                         Standalone standalone);
  void before_markup();
  void close_start_tag();
  void newline_indent(std::size_t units);
  void write_name(const QualifiedName& name);
  // Append `s` escaped for text or for a quoted value (and, in an XML 1.1
  // document, with its restricted characters as character references).
  void escape_text(std::string_view s);
  void escape_attribute(std::string_view s);

  std::string* out_;
  bool declaration_written_ = false;
  bool xml11_ = false;
  bool start_tag_open_ = false;
  std::size_t level_ = 0;
  std::vector<Mark> marks_;  // one per open element, and one for the document
  // For each prefix, the URIs of its written bindings on open elements,
  // innermost last: the nearest enclosing binding is one lookup away.
  BindingStacks bindings_;
  // The binding stacks each open element pushed onto, in push order, and how
  // many each element pushed.
  std::vector<std::vector<std::string>*> pushed_;
  std::vector<std::uint32_t> pushed_counts_;
  // Scratch: the bindings the current start tag declares.
  std::vector<NamespaceBinding> declared_;
};

}  // namespace svg_sift::xml
