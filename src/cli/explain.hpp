// svg-sift --explain: an observer of the filter that notes what a run leaves
// out, and the lines that tell a user (or, as JSON Lines, a tool) about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/observer.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::cli {

enum class ExplainFormat : std::uint8_t { Text, Json };

class Explainer final : public filter::FilterObserver {
 public:
  // Forgets the notes of the run before.
  void clear();

  // Appends one line per note to `out`, in the order of the input, each with
  // the line and column (in characters) where it lies. Must be called after
  // the run and before the filter's next one, while the decoded document
  // the run saw is still there.
  void format(std::string_view label, ExplainFormat format, std::string& out) const;

  // Appends the line that says why a document was refused for what its
  // references would make a renderer instantiate.
  static void format_instance_refusal(std::string_view label, ExplainFormat format,
                                      const filter::InstanceCount& count, std::string& out);

  void element_removed(const xml::QualifiedName& name, std::size_t offset) override;
  void attribute_dropped(const xml::XmlAttribute& attribute, std::string_view element, filter::AttributeDrop why,
                         std::size_t offset) override;
  void reference_rewritten(std::string_view from, std::string_view to, std::size_t offset) override;
  void reference_dropped(std::string_view reference, std::size_t offset) override;
  void style_text_dropped(std::string_view text, filter::StyleDrop why, std::size_t offset) override;

 private:
  enum class Kind : std::uint8_t {
    ElementRemoved,
    AttributeDropped,
    ReferenceRewritten,
    ReferenceDropped,
    DataUrlDropped,
    StyleTextDropped,
  };
  struct Note {
    std::size_t offset;
    Kind kind;
    std::uint8_t reason;  // AttributeDrop or StyleDrop
    std::string name;     // element or attribute name as written
    std::string ns;       // its namespace
    std::string element;  // the element of an attribute
    std::string from;     // a value, reference or CSS text
    std::string to;       // a rewritten reference, or a data: URL's MIME type
  };

  void add_data_url_or(Note note, std::string_view reference);
  void describe(const Note& note, std::string& out) const;
  void describe_json(const Note& note, std::string& out) const;

  std::vector<Note> notes_;
};

}  // namespace svg_sift::cli
