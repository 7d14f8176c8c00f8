// The start tag's fast paths against their general paths, the oracles: the
// element classifier against classify_element, the
// attribute policy's inline answers (plain and CSS values) against filter_attribute, and the driver's
// attribute order (no sort for a list already in order, keys otherwise)
// against std::stable_sort of the names. Inputs: the shared corpus when it is
// beside the clone, the conformance suite, the regression documents and
// generated start tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/attribute_order.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "xml/reader.hpp"
#include "xml/writer.hpp"

namespace svg_sift::filter {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The documents of the corpus (when present), the conformance suite and the
// regression folder.
std::vector<std::string> stored_documents() {
  std::vector<std::string> documents;
  const std::filesystem::path data = SVG_SIFT_TEST_DATA;
  const std::pair<std::filesystem::path, std::string_view> folders[] = {
      {SVG_SIFT_SHARED_CORPUS, ".svg"}, {data / "xmlconf", ".xml"}, {data / ".." / "regressions", ".svg"}};
  for (const auto& [folder, extension] : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == extension) {
        documents.push_back(read_file(entry.path()));
      }
    }
  }
  return documents;
}

constexpr std::string_view kSvgOpen =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' xmlns:i='urn:i'>";

// Start tags of random attributes: names from the table (among them names
// alike in their first eight bytes, and color, href and xlink:href, which the
// policy treats apart), data-* and aria-* names, names the policy drops, and
// values plain or not, with or without spaces or tabs at their ends.
std::vector<std::string> generated_documents() {
  std::vector<std::string> names;
  for (const AttributeEntry& entry : attribute_table_entries()) {
    if (entry.name != "xmlns") names.emplace_back(entry.name);
  }
  for (const char* name : {"data-item1", "data-item10", "data-item2", "data-attribute-long-a", "data-attribute-long",
                           "aria-label", "aria-labelledby", "onclick", "Width", "i:fill", "xlink:href", "xlink:title",
                           "xml:space", "i:href"}) {
    names.emplace_back(name);
  }
  const std::string_view values[] = {"1",   "",        " 1",       "1 ",  "\t1",     "1\t",    "a b",
                                     "&#xE9;", "&#xA0;x", "url(#a)", "x&amp;y", "url(#a) red", "#b",
                                     "fill:url(#c)", "javascript:x", "https://example.com/a.png#b"};
  // Names alike in their first eight bytes or more, and short ones.
  const std::vector<std::string> alike = {"stroke-dasharray", "stroke-dashoffset", "font-size", "font-size-adjust",
                                          "glyph-orientation-horizontal", "glyph-orientation-vertical", "data-item1",
                                          "data-item10", "data-item2", "data-attribute-long", "data-attribute-long-a",
                                          "x", "y", "d"};
  const std::string_view elements[] = {"rect", "use", "font", "g", "text", "animate"};
  std::mt19937 random(17);
  std::vector<std::string> documents;
  for (int d = 0; d < 400; ++d) {
    std::string document(kSvgOpen);
    for (int e = 0; e < 8; ++e) {
      const std::string_view element = elements[random() % std::size(elements)];
      const std::size_t count = e == 7 && d % 10 == 0 ? 20 + random() % 180 : random() % 12;
      const std::vector<std::string>& pool = e % 2 == 0 ? alike : names;
      std::vector<std::string> chosen;
      while (chosen.size() < std::min(count, pool.size())) {
        const std::string& name = pool[random() % pool.size()];
        if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
      }
      // Half the lists start in byte order, which the driver writes unsorted.
      if (random() % 2 == 0) std::sort(chosen.begin(), chosen.end());
      document += "<" + std::string(element);
      for (const std::string& name : chosen) {
        document += " " + name + "=\"" + std::string(values[random() % std::size(values)]) + "\"";
      }
      document += "/>";
    }
    documents.push_back(document + "</svg>");
  }
  return documents;
}

// Every attribute of every start tag the reader answers in `document`, with
// its element's local name.
template <typename Check>
void for_each_attribute(std::string_view document, Check&& check) {
  xml::XmlReader reader(document);
  for (const xml::XmlEvent* event = reader.next_event(); event != nullptr && event->kind != xml::EventKind::EndDocument;
       event = reader.next_event()) {
    if (event->kind != xml::EventKind::StartElement) continue;
    for (const xml::XmlAttribute& attribute : event->attributes) check(attribute, event->name.local);
  }
}

// Documents whose names and namespace names change under the classifier: the default
// namespace rebound, to the SVG name and to others of its length, through
// prefixes, and spelled with references (a copy, not a view of the input,
// whose storage a later copy may take).
// Each root binds its name at the same offset, so that one buffer reused for
// every document shows a classifier that kept an address from the last one.
std::vector<std::string> namespace_documents() {
  const std::string_view uris[] = {"http://www.w3.org/2000/svg", "http://www.w3.org/2000/svX",
                                   "http://www.w3.org/2000/sv", "&#x68;ttp://www.w3.org/2000/svg",
                                   "http://www.w3.org/2000/s&#x76;g", "http://www.w3.org/2000/sv&#x58;", "urn:x", ""};
  // Among them names alike in their first and last eight bytes and length,
  // and near misses of allowed names.
  const std::string_view locals[] = {"rect", "style", "script", "g", "foreignObject", "svg", "svG", "Svg",
                                     "feComponentTransfer", "feComponeXtTransfer", "feComposite", "feCompositX",
                                     "stop", "stops", "a", "b"};
  std::mt19937 random(7);
  std::vector<std::string> documents;
  for (int d = 0; d < 300; ++d) {
    std::string document = "<svg xmlns='" + std::string(uris[random() % 3]) + "' xmlns:p='" +
                           std::string(uris[random() % 2]) + "'>";
    for (int e = 0; e < 12; ++e) {
      const std::string local(locals[random() % std::size(locals)]);
      const std::string name = random() % 3 == 0 ? "p:" + local : local;
      document += "<" + name;
      if (random() % 3 == 0) document += " xmlns='" + std::string(uris[random() % std::size(uris)]) + "'";
      if (random() % 4 == 0) document += " xmlns:p='" + std::string(uris[random() % (std::size(uris) - 1)]) + "'";
      if (random() % 2 == 0) {
        document += "/>";
      } else {
        document += "><x/></" + name + ">";
      }
    }
    documents.push_back(document + "</svg>");
  }
  return documents;
}

TEST(StartTagFastPaths, ElementClassifierAgreesWithClassifyElement) {
  std::vector<std::string> documents = stored_documents();
  for (std::string& document : generated_documents()) documents.push_back(std::move(document));
  for (std::string& document : namespace_documents()) documents.push_back(std::move(document));
  ElementClassifier classifier;
  std::string buffer;
  buffer.reserve(1 << 16);
  std::size_t by_address = 0;
  for (const std::string& document : documents) {
    // The usual documents in one reused buffer, as a run's input may be.
    const std::string_view input = document.size() <= buffer.capacity() ? (buffer = document, buffer) : document;
    classifier.reset(input);
    xml::XmlReader reader(input);
    for (const xml::XmlEvent* event = reader.next_event();
         event != nullptr && event->kind != xml::EventKind::EndDocument; event = reader.next_event()) {
      if (event->kind != xml::EventKind::StartElement) continue;
      const ElementVerdict expected = classify_element(event->name);
      by_address += expected != ElementVerdict::NotAllowed ? 1 : 0;
      ASSERT_EQ(classifier.classify(event->name), expected) << event->name.local << " in " << event->name.ns;
    }
  }
  // Met by the generated tags and the suite alone, without the corpus.
  EXPECT_GT(by_address, 2000u);
}

TEST(StartTagFastPaths, KeptAsReceivedAgreesWithThePolicy) {
  std::vector<std::string> documents = stored_documents();
  for (std::string& document : generated_documents()) documents.push_back(std::move(document));
  const SvgFilter filter;
  std::string rewritten;
  std::size_t settled = 0;
  for (const std::string& document : documents) {
    for_each_attribute(document, [&](const xml::XmlAttribute& attribute, std::string_view element) {
      const AttributeEntry* entry = find_attribute(attribute.name.local);
      if (!is_kept_as_received(entry, attribute)) return;
      ++settled;
      const AttributeOutcome outcome = filter_attribute(filter, attribute, entry, element, rewritten);
      EXPECT_EQ(outcome.verdict, AttributeVerdict::Unchanged) << attribute.name.local << "=" << attribute.value;
      EXPECT_EQ(outcome.budget_role, entry->budget_role) << attribute.name.local << "=" << attribute.value;
    });
  }
  EXPECT_GT(settled, 1000u);
}

// CSS values (FuncIri and Style names) the driver settles without the
// policy: url(#name) and values without "(", "\\" or "@", beside their near
// misses, on every CSS name of the table and prefixed or namespaced copies.
std::vector<std::string> css_documents() {
  const std::string_view values[] = {"url(#a)", "url(#linearGradient1234)", "url(#a) red", "url(#a", "url(#)",
                                     "url(a)", "url( #a)", "url(#a\\)", "url(#a(b)", "url(#a`b)", "url(#&#xE9;)",
                                     "#fff", "none", "", " none", "none ", "\tnone", "red\t", "a\\b", "@import x",
                                     "fill:none;stroke:#000", "fill:url(#c)", "x&amp;y", "&#xA0;", "a b",
                                     "url(#0123456789abcdef0123456789)", "url(#0123456789abcdef)",
                                     "0123456789abcdef0123456789 (", "0123456789abcdef0123456789\\"};
  std::vector<std::string> names;
  for (const AttributeEntry& entry : attribute_table_entries()) {
    if (entry.is_css) names.emplace_back(entry.name);
  }
  for (const char* name : {"i:fill", "xlink:style", "i:style"}) names.emplace_back(name);
  std::vector<std::string> documents;
  for (const std::string_view value : values) {
    std::string document(kSvgOpen);
    for (const std::string& name : names) document += "<rect " + name + "=\"" + std::string(value) + "\"/>";
    documents.push_back(document + "</svg>");
  }
  return documents;
}

TEST(StartTagFastPaths, CssKeptAsReceivedAgreesWithThePolicy) {
  std::vector<std::string> documents = stored_documents();
  for (std::string& document : generated_documents()) documents.push_back(std::move(document));
  for (std::string& document : css_documents()) documents.push_back(std::move(document));
  const SvgFilter filter;
  std::string rewritten;
  std::size_t settled = 0;
  std::size_t declined = 0;
  for (const std::string& document : documents) {
    for_each_attribute(document, [&](const xml::XmlAttribute& attribute, std::string_view element) {
      const AttributeEntry* entry = find_attribute(attribute.name.local);
      if (entry == nullptr || !entry->is_css) return;
      const unsigned role = css_kept_as_received(*entry, attribute);
      if (role == kNotKeptAsReceived) {
        ++declined;
        return;
      }
      ++settled;
      const AttributeOutcome outcome = filter_attribute(filter, attribute, entry, element, rewritten);
      EXPECT_EQ(outcome.verdict, AttributeVerdict::Unchanged) << attribute.name.local << "=" << attribute.value;
      EXPECT_EQ(unsigned{outcome.budget_role}, role) << attribute.name.local << "=" << attribute.value;
    });
  }
  // Met by the generated tags and the suite alone, without the corpus.
  EXPECT_GT(settled, 200u);
  EXPECT_GT(declined, 100u);
}

// The output with every start tag's attributes put in byte order of their
// names by std::stable_sort; namespace declarations, which the writer puts
// first, stay first. The writer escapes every '"' and '<' inside values and
// text, so markup is found by those bytes alone.
std::string stable_sorted_tags(std::string_view output) {
  std::string sorted;
  std::size_t pos = 0;
  while (pos < output.size()) {
    const std::size_t open = output.find('<', pos);
    if (open == std::string_view::npos || open + 1 == output.size() || output[open + 1] == '/' ||
        output[open + 1] == '?') {
      const std::size_t next = open == std::string_view::npos ? output.size() : open + 1;
      sorted.append(output.substr(pos, next - pos));
      pos = next;
      continue;
    }
    std::size_t at = output.find_first_of(" />", open);
    sorted.append(output.substr(pos, at - pos));
    std::vector<std::pair<std::string_view, std::string_view>> declarations;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    while (output[at] == ' ') {
      const std::size_t equals = output.find('=', at);
      const std::size_t close = output.find('"', equals + 2);
      const std::string_view name = output.substr(at + 1, equals - at - 1);
      const std::string_view whole = output.substr(at, close + 1 - at);
      (name == "xmlns" || name.starts_with("xmlns:") ? declarations : attributes).emplace_back(name, whole);
      at = close + 1;
    }
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, whole] : declarations) sorted.append(whole);
    for (const auto& [name, whole] : attributes) sorted.append(whole);
    pos = at;
  }
  return sorted;
}

TEST(StartTagFastPaths, AttributeOrderAgreesWithAStableSort) {
  std::vector<std::string> documents = stored_documents();
  for (std::string& document : generated_documents()) documents.push_back(std::move(document));
  SvgFilter sorting;
  SvgFilter unsorted;
  unsorted.sort_attributes = false;
  std::size_t compared = 0;
  for (const std::string& document : documents) {
    std::string sorted_output;
    std::string unsorted_output;
    const bool ok = sorting.filter_document(document, sorted_output).ok;
    ASSERT_EQ(unsorted.filter_document(document, unsorted_output).ok, ok);
    if (!ok) continue;
    ++compared;
    ASSERT_EQ(sorted_output, stable_sorted_tags(unsorted_output)) << document;
  }
  EXPECT_GT(compared, 400u);
}

// Start tags of every shape the reader's as_written flag has to tell apart:
// separators before a name (one space, several, tab, line feeds, none of
// them after the element name), white space around '=', both quotes, values
// plain or not (tabs, references, quotes, '>', non-ASCII, empty, short, long),
// prefixed names, namespace declarations among the attributes, and tags
// from an entity's replacement text.
std::vector<std::string> generated_tag_shapes() {
  const std::string_view separators[] = {" ", "  ", "\t", "\n", "\n  ", "\r\n ", " \t"};
  const std::string_view equals[] = {"=", " =", "= ", " = ", "\t=\n"};
  const std::string_view values[] = {"1", "", "a b", "a\tb", " x ", "&amp;", "&#34;", "&#x9;", "x&e;y", "&e;",
                                     "'", ">", "\xC3\xA9", "0123456789abcdef0", "M0 0L10 10 20 20 30 30 40 40z",
                                     std::string_view("M 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26")};
  const std::string_view names[] = {"x", "y", "width", "fill", "i:fill", "xlink:href", "stroke-dasharray", "d",
                                    "data-item", "xmlns:j", "transform", "id"};
  std::mt19937 random(1717);
  std::vector<std::string> documents;
  for (int d = 0; d < 300; ++d) {
    std::string tags;
    for (int e = 0; e < 6; ++e) {
      std::string tag = "<rect";
      std::vector<std::string_view> chosen;
      const std::size_t count = random() % 7;
      while (chosen.size() < count) {
        const std::string_view name = names[random() % std::size(names)];
        if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
      }
      for (const std::string_view name : chosen) {
        const std::string_view value = name == "xmlns:j" ? "urn:j" : values[random() % std::size(values)];
        // Most attributes as the writer writes them, so that runs of them form.
        const bool usual = random() % 4 != 0;
        char quote = usual || random() % 2 == 0 ? '"' : '\'';
        if (value.find(quote) != std::string_view::npos) quote = quote == '"' ? '\'' : '"';
        tag.append(usual ? " " : separators[random() % std::size(separators)]).append(name);
        tag.append(usual ? "=" : equals[random() % std::size(equals)]).append(1, quote).append(value).append(1, quote);
      }
      tag.append(random() % 2 == 0 ? "/>" : " />");
      tags += tag;
    }
    std::string document = "<!DOCTYPE svg [<!ENTITY e 'E'><!ENTITY t '";
    // The entity's tags, in single quotes: their own single quotes as references.
    for (const char c : tags.substr(0, tags.find("/>") + 2)) {
      if (c == '\'') {
        document += "&#39;";
      } else if (c == '&') {
        document += "&#38;";
      } else {
        document += c;
      }
    }
    document += "'>]>";
    document.append(kSvgOpen).append(tags).append("&t;</svg>");
    documents.push_back(std::move(document));
  }
  return documents;
}

// The places of a start tag's attributes in the orders and selections the
// driver may hand the writer: as read, reversed, every other one, in name
// order.
std::vector<std::uint32_t> driver_order(std::span<const xml::XmlAttribute> read, std::size_t variant) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < read.size(); i += variant == 2 ? 2 : 1) order.push_back(i);
  if (variant == 1) std::reverse(order.begin(), order.end());
  if (variant == 3) {
    std::stable_sort(order.begin(), order.end(),
                     [read](std::uint32_t a, std::uint32_t b) { return read[a].name.local < read[b].name.local; });
  }
  return order;
}

// Start tags whose pieces sit at the edges of the writer's usual tag: names
// and values just short of, at and past the lengths it copies inline, with
// and without a prefix, plain or with a byte to escape, after one space (in
// runs the writer copies whole) or a line feed, one after another so that
// tags fall at every place near the end of an output block.
std::vector<std::string> generated_piece_sizes() {
  const std::size_t name_sizes[] = {1, 2, 7, 15, 16, 17, 63, 64, 65, 70};
  const std::size_t value_sizes[] = {0, 1, 3, 4, 8, 15, 16, 17, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300, 4100};
  std::mt19937 random(2017);
  std::vector<std::string> documents;
  for (int d = 0; d < 40; ++d) {
    std::string document(kSvgOpen);
    for (int e = 0; e < 60; ++e) {
      const std::size_t element_size = name_sizes[random() % std::size(name_sizes)];
      const std::string element = (random() % 4 == 0 ? "i:" : "") + std::string(element_size, 'e');
      document += "<" + element;
      const std::size_t count = random() % 5;
      for (std::size_t a = 0; a < count; ++a) {
        std::string name(name_sizes[random() % std::size(name_sizes)], static_cast<char>('a' + a));
        if (random() % 4 == 0) name = "i:" + name;
        std::string value(value_sizes[random() % std::size(value_sizes)], static_cast<char>('0' + e % 10));
        if (!value.empty() && random() % 8 == 0) value[random() % value.size()] = '>';
        document += (random() % 4 == 0 ? "\n" : " ") + name + "=\"" + value + "\"";
      }
      document += random() % 3 == 0 ? "><x/></" + element + ">" : "/>";
    }
    documents.push_back(document + "</svg>");
  }
  return documents;
}

// How a start tag's attributes go to the writer: in a list of their own,
// through pointers at the reader's list, or in a list of their own to the
// general path, as they are or with every as_written flag cleared, so that
// each is written piece by piece.
enum class Route { List, Pointers, General, OneByOne };

// Everything `document` reads as, through a writer, with each start tag's
// attributes in the order `variant` of driver_order, handed over by `route`;
// the general routes write text by the general path too.
// Counts in `runs` the pieces of two or more attributes that the copy of
// the input would take. Empty when the document fails to read.
std::string rewritten(std::string_view document, std::size_t variant, Route route, std::size_t& runs) {
  xml::XmlReader reader(document);
  xml::OutputBuffer out;
  xml::XmlWriter writer(out);
  for (const xml::XmlEvent* event = reader.next_event(); event != nullptr; event = reader.next_event()) {
    switch (event->kind) {
      case xml::EventKind::StartDocument:
        writer.start_document(event->version, "utf-8", xml::Standalone::Absent);
        break;
      case xml::EventKind::EndDocument:
        return out.str();
      case xml::EventKind::StartElement: {
        std::vector<xml::XmlAttribute> list;
        std::vector<const xml::XmlAttribute*> pointers;
        for (const std::uint32_t i : driver_order(event->attributes, variant)) {
          const xml::XmlAttribute& attribute = event->attributes[i];
          const xml::XmlAttribute* before = pointers.empty() ? nullptr : pointers.back();
          if (before != nullptr && attribute.plain && attribute.as_written && before->plain && before->as_written &&
              attribute.name.local.data() == before->value.data() + before->value.size() + 2) {
            ++runs;
          }
          pointers.push_back(&attribute);
          list.push_back(attribute);
          if (route == Route::OneByOne) list.back().as_written = false;
        }
        if (route == Route::Pointers) {
          writer.start_element_in_order(event->name, pointers, event->declarations);
        } else if (route == Route::List) {
          writer.start_element(event->name, list, event->declarations);
        } else {
          writer.start_element_general(event->name, list, event->declarations);
        }
        break;
      }
      case xml::EventKind::EndElement:
        writer.end_element(event->name);
        break;
      case xml::EventKind::Characters:
      case xml::EventKind::Whitespace:
      case xml::EventKind::CData:
      case xml::EventKind::Comment:
        if (route == Route::General || route == Route::OneByOne) {
          writer.characters_general(event->text);
        } else {
          writer.characters(event->text);
        }
        break;
      case xml::EventKind::ProcessingInstruction:
        break;
    }
  }
  return {};
}

// The oracle is the writer's general path with each attribute written piece
// by piece; against it, the usual tag's inline path (by list and through
// pointers) and the general path copying runs of attributes from the input.
TEST(StartTagFastPaths, AttributesCopiedFromTheInputAgreeWithThoseWrittenOneByOne) {
  std::vector<std::string> documents = stored_documents();
  for (std::string& document : generated_documents()) documents.push_back(std::move(document));
  for (std::string& document : generated_tag_shapes()) documents.push_back(std::move(document));
  for (std::string& document : generated_piece_sizes()) documents.push_back(std::move(document));
  std::size_t runs = 0;
  std::size_t compared = 0;
  for (const std::string& document : documents) {
    for (std::size_t variant = 0; variant < 4; ++variant) {
      std::size_t unused = 0;
      const std::string oracle = rewritten(document, variant, Route::OneByOne, unused);
      for (const Route route : {Route::List, Route::Pointers, Route::General}) {
        const std::string written = rewritten(document, variant, route, route == Route::List ? runs : unused);
        if (written == oracle) continue;
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(written.begin(), written.end(), oracle.begin(), oracle.end()).first - written.begin());
        const std::size_t from = at < 80 ? 0 : at - 80;
        FAIL() << "order " << variant << ", route " << static_cast<int>(route) << ", output byte " << at << ": "
               << written.substr(from, 160) << "\n  against " << oracle.substr(from, 160)
               << "\n  input: " << document.substr(0, 400);
      }
      compared += !oracle.empty();
    }
  }
  EXPECT_GT(compared, 4000u);
  EXPECT_GT(runs, 10000u);
}

// The order sort_by_rank gives a list against sort_by_local_name's, the
// general path: every start tag of the stored documents (its attributes
// whose names the table holds, first of each name), and random draws from
// the table of every length up to 40, past the switch to std::sort.
TEST(StartTagFastPaths, OrderByRankAgreesWithOrderByName) {
  std::vector<std::vector<std::string>> lists;
  for (const std::string& document : stored_documents()) {
    xml::XmlReader reader(document);
    for (const xml::XmlEvent* event = reader.next_event();
         event != nullptr && event->kind != xml::EventKind::EndDocument; event = reader.next_event()) {
      if (event->kind != xml::EventKind::StartElement || event->attributes.size() < 2) continue;
      std::vector<std::string> names;
      for (const xml::XmlAttribute& attribute : event->attributes) {
        const std::string local(attribute.name.local);
        if (find_attribute(local) != nullptr && std::find(names.begin(), names.end(), local) == names.end()) {
          names.push_back(local);
        }
      }
      lists.push_back(std::move(names));
    }
  }
  std::vector<std::string> table;
  for (const AttributeEntry& entry : attribute_table_entries()) table.emplace_back(entry.name);
  std::mt19937 random(4242);
  for (int round = 0; round < 2000; ++round) {
    std::shuffle(table.begin(), table.end(), random);
    const std::size_t count = static_cast<std::size_t>(round % 41);
    lists.emplace_back(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(count));
    // Runs in order, and the whole table.
    if (round % 7 == 0) std::sort(lists.back().begin(), lists.back().end());
  }
  lists.push_back(table);
  std::size_t compared = 0;
  std::size_t unsorted = 0;
  for (const std::vector<std::string>& names : lists) {
    std::vector<xml::XmlAttribute> list;
    for (const std::string& name : names) list.push_back(xml::XmlAttribute{xml::QualifiedName{name, {}, {}}, "1"});
    std::vector<SortKey> keys;
    std::vector<RankKey> ranks;
    for (std::size_t i = 0; i < list.size(); ++i) {
      keys.push_back(SortKey{name_order_key(names[i]), static_cast<std::uint32_t>(i)});
      ranks.push_back(rank_key(find_attribute(names[i])->order_rank, i));
    }
    std::vector<const xml::XmlAttribute*> by_name(list.size());
    std::vector<const xml::XmlAttribute*> by_rank(list.size());
    sort_by_local_name(list, keys, by_name.data());
    // An answer of false leaves the list as it stands.
    if (!sort_by_rank(list, ranks, by_rank.data())) {
      for (std::size_t i = 0; i < list.size(); ++i) by_rank[i] = &list[i];
      ++unsorted;
    }
    ASSERT_EQ(by_rank, by_name) << testing::PrintToString(names);
    ++compared;
  }
  // Met without the shared corpus too.
  EXPECT_GT(compared, 4000u);
  EXPECT_GT(unsorted, 1000u);
  EXPECT_GT(compared - unsorted, 1000u);
}

}  // namespace
}  // namespace svg_sift::filter
