// The notes behind svg-sift --explain and the lines made of them.
#include "cli/explain.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/ascii.hpp"
#include "common/limits.hpp"
#include "url/data_url.hpp"

namespace svg_sift::cli {

namespace {

using filter::AttributeDrop;
using filter::StyleDrop;

// Values longer than this many bytes are cut short in text lines, which are
// for reading; JSON gives them whole.
constexpr std::size_t kShownValueBytes = 60;

// Joins prefix and local name with a colon, or gives the local name alone when the prefix is
// empty; the namespace is kept apart in the note's ns field.
std::string qualified(const xml::QualifiedName& name) {
  std::string text(name.prefix);
  if (!text.empty()) text += ':';
  text += name.local;
  return text;
}

// The MIME type of a data: URL as the Fetch Standard's processor reads it;
// nullopt for a reference that is no data: URL.
std::optional<std::string> data_url_type(std::string_view reference) {
  // Leading spaces and quotes are skipped so that a reference taken from CSS such as url(
  // "data:...") is still recognised as a data: URL.
  while (!reference.empty() && (reference.front() == ' ' || reference.front() == '"' || reference.front() == '\'')) {
    reference.remove_prefix(1);
  }
  constexpr std::string_view kScheme = "data:";
  if (reference.size() < kScheme.size()) return std::nullopt;
  // The scheme is compared byte by byte after lowering, so "DATA:" and "Data:" both count.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (ascii_lower(reference[i]) != kScheme[i]) return std::nullopt;
  }
  const std::optional<url::DataUrl> data_url = url::process_data_url(reference);
  // A data: URL the processor cannot read gives an empty string rather than nullopt, so the note
  // is still told as a data: URL and describe shows it as "(unreadable)".
  if (!data_url) return std::string();
  return data_url->mime_type.type + "/" + data_url->mime_type.subtype;
}

// A value in single quotes on one line: control characters escaped, long
// values cut at a character boundary.
void append_shown(std::string_view value, std::string& out) {
  std::size_t cut = value.size();
  if (cut > kShownValueBytes) {
    // Backing off while the byte at the cut is a UTF-8 continuation byte keeps a character whole:
    // if a two-byte character starts at byte 59, byte 60 continues it and the cut moves to 59,
    // leaving that character out.
    cut = kShownValueBytes;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  }
  out += '\'';
  for (const char c : value.substr(0, cut)) {
    const auto b = static_cast<unsigned char>(c);
    // The quote and backslash are escaped along with the controls so the single-quoted value
    // cannot be misread where it ends; bytes of 0x80 and above pass through as UTF-8.
    if (b < 0x20 || b == 0x7F || c == '\'' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '\'';
  // The ellipsis is added only when bytes were cut, so a value of exactly 60 bytes is shown whole
  // without it.
  if (cut < value.size()) out += "...";
}

// A JSON string; the text is UTF-8, as every view of the decoded document is.
void append_json(std::string_view value, std::string& out) {
  out += '"';
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_json_field(std::string_view name, std::string_view value, std::string& out) {
  // Every field opens with a comma, so a field can only follow one written before it; format
  // always writes file, line and column first.
  out += ", ";
  append_json(name, out);
  out += ": ";
  append_json(value, out);
}

std::string_view attribute_reason(AttributeDrop why, bool json) {
  // Each reason has two wordings: a fixed hyphenated token for JSON and a phrase for text lines.
  switch (why) {
    case AttributeDrop::NotInTable: return json ? "not-in-table" : "not in the attribute table";
    case AttributeDrop::ForeignNamespace: return json ? "foreign-namespace" : "in a foreign namespace";
    case AttributeDrop::UnsafeReference: return json ? "unsafe-reference" : "unsafe reference";
    case AttributeDrop::SecondHref: return json ? "second-href" : "a second href on the element";
    case AttributeDrop::NoReferenceHere: return json ? "no-reference-here" : "the element takes no reference";
    case AttributeDrop::RefusedTarget: return json ? "refused-target" : "names an attribute that may not be animated";
    case AttributeDrop::HtmlBreakout: return json ? "html-breakout" : "would end SVG content in an HTML page";
  }
  // Reached only for a stored reason byte outside the enumerators, which then prints as nothing.
  return {};
}

std::string_view style_reason(StyleDrop why, bool json) {
  switch (why) {
    case StyleDrop::Import: return json ? "import" : "@import";
    case StyleDrop::Escape: return json ? "escape" : "a backslash escape";
    case StyleDrop::ImageSet: return json ? "image-set" : "image-set()";
  }
  return {};
}

}  // namespace

void Explainer::clear() {
  // Drops every note and calls begin_document with an empty value, before the next document is
  // explained.
  notes_.clear();
  begin_document({});
}

void Explainer::element_removed(const xml::QualifiedName& name, std::size_t offset) {
  // Fields follow Note's order: offset, kind, reason, name, namespace, element, and the from and
  // to texts.
  notes_.push_back({offset, Kind::ElementRemoved, 0, qualified(name), std::string(name.ns), {}, {}, {}});
}

void Explainer::attribute_dropped(const xml::XmlAttribute& attribute, std::string_view element, AttributeDrop why,
                                  std::size_t offset) {
  // The attribute value goes into from, which describe shows for some reasons and describe_json
  // always gives as "value".
  Note note{offset, Kind::AttributeDropped, static_cast<std::uint8_t>(why), qualified(attribute.name),
            std::string(attribute.name.ns), std::string(element), std::string(attribute.value), {}};
  // An unsafe reference may be a data: URL; add_data_url_or then keeps the attribute and element
  // names, so the line can say which attribute of which element held it.
  if (why == AttributeDrop::UnsafeReference) return add_data_url_or(std::move(note), attribute.value);
  notes_.push_back(std::move(note));
}

void Explainer::reference_rewritten(std::string_view from, std::string_view to, std::size_t offset) {
  notes_.push_back({offset, Kind::ReferenceRewritten, 0, {}, {}, {}, std::string(from), std::string(to)});
}

void Explainer::reference_dropped(std::string_view reference, std::size_t offset) {
  // A reference dropped from CSS has no element, which is how describe and describe_json tell it
  // apart from one dropped from an attribute.
  add_data_url_or({offset, Kind::ReferenceDropped, 0, {}, {}, {}, std::string(reference), {}}, reference);
}

void Explainer::style_text_dropped(std::string_view text, StyleDrop why, std::size_t offset) {
  notes_.push_back({offset, Kind::StyleTextDropped, static_cast<std::uint8_t>(why), {}, {}, {}, std::string(text), {}});
}

// A dropped reference that is a data: URL is told as one, with its type.
void Explainer::add_data_url_or(Note note, std::string_view reference) {
  // The note changes kind only when the reference starts with data:; from holds the reference and
  // to holds its MIME type, empty when it was unreadable.
  if (std::optional<std::string> type = data_url_type(reference)) {
    note.kind = Kind::DataUrlDropped;
    note.from = std::string(reference);
    note.to = std::move(*type);
  }
  notes_.push_back(std::move(note));
}

void Explainer::describe(const Note& note, std::string& out) const {
  switch (note.kind) {
    case Kind::ElementRemoved:
      out += "removed element <" + note.name + "> ";
      out += note.ns.empty() ? "(no namespace)" : "(" + note.ns + ")";
      out += " with its content";
      break;
    case Kind::AttributeDropped:
      out += "dropped attribute " + note.name + " of <" + note.element + ">: ";
      out += attribute_reason(static_cast<AttributeDrop>(note.reason), false);
      // The namespace is shown only for a foreign-namespace drop, and the value only for unsafe
      // references and refused animation targets.
      if (note.reason == static_cast<std::uint8_t>(AttributeDrop::ForeignNamespace)) out += " (" + note.ns + ")";
      if (note.reason == static_cast<std::uint8_t>(AttributeDrop::UnsafeReference) ||
          note.reason == static_cast<std::uint8_t>(AttributeDrop::RefusedTarget)) {
        out += ' ';
        append_shown(note.from, out);
      }
      break;
    case Kind::ReferenceRewritten:
      out += "rewrote reference ";
      append_shown(note.from, out);
      out += " to ";
      append_shown(note.to, out);
      break;
    case Kind::ReferenceDropped:
      out += "dropped reference ";
      append_shown(note.from, out);
      out += " in CSS";
      break;
    case Kind::DataUrlDropped:
      out += "dropped data: URL ";
      out += note.to.empty() ? std::string("(unreadable)") : "(" + note.to + ")";
      // An empty element field means the data: URL came from CSS rather than from an attribute.
      out += note.element.empty() ? std::string(" in CSS") : " in " + note.name + " of <" + note.element + ">";
      break;
    case Kind::StyleTextDropped:
      out += "dropped CSS text ";
      append_shown(note.from, out);
      out += ": ";
      out += style_reason(static_cast<StyleDrop>(note.reason), false);
      break;
  }
}

void Explainer::describe_json(const Note& note, std::string& out) const {
  switch (note.kind) {
    case Kind::ElementRemoved:
      append_json_field("kind", "element-removed", out);
      append_json_field("element", note.name, out);
      append_json_field("namespace", note.ns, out);
      break;
    case Kind::AttributeDropped:
      append_json_field("kind", "attribute-dropped", out);
      append_json_field("attribute", note.name, out);
      append_json_field("namespace", note.ns, out);
      append_json_field("element", note.element, out);
      append_json_field("reason", attribute_reason(static_cast<AttributeDrop>(note.reason), true), out);
      append_json_field("value", note.from, out);
      break;
    case Kind::ReferenceRewritten:
      append_json_field("kind", "reference-rewritten", out);
      append_json_field("from", note.from, out);
      append_json_field("to", note.to, out);
      break;
    case Kind::ReferenceDropped:
      append_json_field("kind", "reference-dropped", out);
      append_json_field("reference", note.from, out);
      break;
    case Kind::DataUrlDropped:
      append_json_field("kind", "data-url-dropped", out);
      append_json_field("mime_type", note.to, out);
      // Attribute and element are written only for a data: URL that came from an attribute, so
      // JSON consumers must allow both to be absent.
      if (!note.element.empty()) {
        append_json_field("attribute", note.name, out);
        append_json_field("element", note.element, out);
      }
      append_json_field("reference", note.from, out);
      break;
    case Kind::StyleTextDropped:
      append_json_field("kind", "style-text-dropped", out);
      append_json_field("reason", style_reason(static_cast<StyleDrop>(note.reason), true), out);
      append_json_field("text", note.from, out);
      break;
  }
}

void Explainer::format(std::string_view label, ExplainFormat format, std::string& out) const {
  // In the order of the input; line and column found in one pass over it.
  std::vector<const Note*> order;
  order.reserve(notes_.size());
  for (const Note& note : notes_) order.push_back(&note);
  // The sort is stable, so notes at the same offset keep the order they were reported in.
  std::stable_sort(order.begin(), order.end(), [](const Note* a, const Note* b) { return a->offset < b->offset; });
  const std::string_view text = document();
  std::size_t pos = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  for (const Note* note : order) {
    // Offsets past the end of the document are clamped to its end, so the count never reads beyond
    // the text.
    const std::size_t offset = std::min(note->offset, text.size());
    // Line and column carry over from one note to the next, so the text is walked once however
    // many notes there are.
    for (; pos < offset; ++pos) {
      if (text[pos] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    if (format == ExplainFormat::Json) {
      out += "{";
      out += "\"file\": ";
      append_json(label, out);
      out += ", \"line\": " + std::to_string(line) + ", \"column\": " + std::to_string(column);
      describe_json(*note, out);
      out += "}\n";
    } else {
      out += label;
      out += ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
      describe(*note, out);
      out += '\n';
    }
  }
}

void Explainer::format_instance_refusal(std::string_view label, ExplainFormat format,
                                        const filter::InstanceCount& count, std::string& out) {
  // The counting stops once past the bound, so the count is a lower bound.
  const std::uint64_t bound = std::max(limits::kMaxInstances, limits::kMaxInstanceRatio * count.written_elements);
  // The JSON form reports the bound that applied; the text form names both limits and leaves the
  // reader to see which one applied.
  if (format == ExplainFormat::Json) {
    out += "{\"file\": ";
    append_json(label, out);
    append_json_field("kind", "instance-budget", out);
    out += ", \"instances_at_least\": " + std::to_string(count.instances);
    out += ", \"written_elements\": " + std::to_string(count.written_elements);
    out += ", \"limit\": " + std::to_string(bound) + "}\n";
    return;
  }
  out += label;
  out += ": refused: its references would make a renderer create at least " + std::to_string(count.instances) +
         " element instances from " + std::to_string(count.written_elements) + " written elements (the limit is " +
         std::to_string(limits::kMaxInstances) + ", or " + std::to_string(limits::kMaxInstanceRatio) +
         " per written element if that is more)\n";
}

}  // namespace svg_sift::cli
