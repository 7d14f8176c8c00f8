// libFuzzer target over the whole core: bytes in, filter_document, and the two
// invariants on every success: the output reads back through the filter, and
// filtering it again gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/policies.hpp"
#include "fuzz_support.hpp"
#include "xml/reader.hpp"

namespace {

using svg_sift::filter::FilterResult;
using svg_sift::filter::SvgFilter;
using svg_sift::fuzz::invariant_failed;

// With SVG_SIFT_FUZZ_FIXED_POINT=strict the first output must already be a
// fixed point. By default one step is allowed: a value rewritten from
// non-ASCII text keeps its outer white space as spaces, which the next pass
// trims; the second output may differ from the first in that alone, and must
// then be a fixed point itself.
bool g_strict = false;

// The Unicode White_Space characters that value normalisation trims, as UTF-8.
std::size_t white_space_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
  if (left >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  for (std::size_t n; !s.empty() && (n = white_space_length(s, 0)) != 0;) s.remove_prefix(n);
  for (;;) {
    std::size_t last = s.size();
    // Step back to the start of the last character, then test it.
    std::size_t start = last;
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) break;
    --start;
    if (white_space_length(s, start) != last - start) break;
    s.remove_suffix(last - start);
  }
  return s;
}

// Whether two outputs read as the same events, attribute values compared
// after trimming White_Space.
bool same_up_to_trimmed_values(std::string_view a, std::string_view b) {
  svg_sift::xml::XmlReader ra(a);
  svg_sift::xml::XmlReader rb(b);
  for (;;) {
    const svg_sift::xml::XmlEvent* ea = ra.next_event();
    const svg_sift::xml::XmlEvent* eb = rb.next_event();
    if (ea == nullptr || eb == nullptr) return false;
    if (ea->kind != eb->kind) return false;
    using svg_sift::xml::EventKind;
    switch (ea->kind) {
      case EventKind::EndDocument:
        return true;
      case EventKind::StartElement: {
        // Compared as sets: with sorting off, rewritten attributes follow the
        // unchanged ones, so a value that stops being rewritten moves.
        if (ea->attributes.size() != eb->attributes.size()) return false;
        using Pair = std::pair<std::string_view, std::string_view>;
        std::vector<Pair> pa, pb;
        for (std::size_t i = 0; i < ea->attributes.size(); ++i) {
          pa.emplace_back(ea->attributes[i].name.local, trim_white_space(ea->attributes[i].value));
          pb.emplace_back(eb->attributes[i].name.local, trim_white_space(eb->attributes[i].value));
        }
        std::sort(pa.begin(), pa.end());
        std::sort(pb.begin(), pb.end());
        if (pa != pb) return false;
        [[fallthrough]];
      }
      case EventKind::EndElement:
        if (ea->name.local != eb->name.local || ea->name.ns != eb->name.ns) return false;
        break;
      default:
        if (ea->text != eb->text || ea->version != eb->version) return false;
        break;
    }
  }
}

bool starts_with_ascii_ci(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

bool is_reference_bearing(std::string_view local) {
  return local == "use" || local == "image" || local == "pattern" || local == "feImage" ||
         local == "radialGradient" || local == "linearGradient";
}

// A kept reference (href and the other URL-valued attributes) is a relative
// one or a data: URL the hook allowed; it never names a scheme or a host, and
// never starts with something a browser strips before parsing.
void check_reference(std::string_view value, bool has_hook, std::string_view output) {
  if (const char* problem = svg_sift::fuzz::escapes_the_page(value)) invariant_failed(problem, output, value);
  // A browser skips leading C0 controls and spaces, and tabs and newlines
  // anywhere, before it looks for a scheme.
  std::string scheme;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && static_cast<unsigned char>(c) <= 0x20))
      continue;
    scheme.push_back(c);
    if (scheme.size() == 5) break;
  }
  if (starts_with_ascii_ci(scheme, "data:")) {
    if (!has_hook) invariant_failed("data: URL kept without a hook", output);
    return;
  }
  if (value.substr(0, 2) == "//") invariant_failed("reference starting with //", output);
  const std::size_t path_end = std::min(value.find_first_of("?#"), value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto u = static_cast<unsigned char>(value[i]);
    if (u <= 0x20 || u >= 0x7F || value[i] == '(' || (value[i] == '\\' && i < path_end))
      invariant_failed("reference holding a byte the URL serializer escapes", output);
  }
  std::size_t colon = value.find(':');
  std::size_t delimiter = value.find_first_of("/?#");
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter))
    invariant_failed("reference whose first segment holds a colon (a scheme)", output);
}

bool is_css_valued(std::string_view local) {
  for (std::string_view name : {"clip", "clip-path", "cursor", "fill", "filter", "marker-end",
                                "marker-mid", "marker-start", "mask", "stroke", "to", "style"}) {
    if (local == name) return true;
  }
  return false;
}

// Reads the text of a style element up to its end tag (nothing else can be
// inside it) and checks it as CSS.
void check_style_sheet(svg_sift::xml::XmlReader& reader, std::string_view output) {
  std::string sheet;
  for (;;) {
    const svg_sift::xml::XmlEvent* event = reader.next_event();
    if (event == nullptr) invariant_failed("output does not read back", output);
    using svg_sift::xml::EventKind;
    if (event->kind == EventKind::EndElement) break;
    if (event->kind != EventKind::Characters && event->kind != EventKind::Whitespace)
      invariant_failed("markup inside a style element", output);
    sheet.append(event->text);
  }
  if (const char* problem = svg_sift::fuzz::bad_css(sheet)) invariant_failed(problem, output, sheet);
}

// Walks the output with the reader and checks what the filter promises about
// elements and attributes (with the switches on).
void check_output_shape(std::string_view output, bool has_hook) {
  svg_sift::xml::XmlReader reader(output);
  for (;;) {
    const svg_sift::xml::XmlEvent* event = reader.next_event();
    if (event == nullptr) invariant_failed("output does not read back", output);
    using svg_sift::xml::EventKind;
    if (event->kind == EventKind::EndDocument) return;
    if (event->kind == EventKind::ProcessingInstruction || event->kind == EventKind::Comment ||
        event->kind == EventKind::CData)
      invariant_failed("processing instruction, comment or CDATA in the output", output);
    if (event->kind != EventKind::StartElement) continue;
    if (event->name.ns != svg_sift::filter::kSvgNamespace || !event->name.prefix.empty())
      invariant_failed("element outside the SVG namespace or with a prefix", output);
    if (svg_sift::filter::classify_element(event->name) ==
        svg_sift::filter::ElementVerdict::NotAllowed)
      invariant_failed("element not in the allowlist", output);
    for (const svg_sift::xml::XmlAttribute& attribute : event->attributes) {
      if (!attribute.name.prefix.empty() || !attribute.name.ns.empty())
        invariant_failed("attribute in a namespace", output);
      const std::string_view local = attribute.name.local;
      if (local == "href" && !is_reference_bearing(event->name.local))
        invariant_failed("href on an element that may not carry one", output);
      if (local == "href" || local == "base" || local == "role" || local == "arcrole" ||
          local == "color-profile")
        check_reference(attribute.value, has_hook, output);
      if (is_css_valued(attribute.name.local)) {
        if (const char* problem = svg_sift::fuzz::bad_css(attribute.value))
          invariant_failed(problem, output, attribute.value);
      }
    }
    if (event->name.local == "style") check_style_sheet(reader, output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* mode = std::getenv("SVG_SIFT_FUZZ_FIXED_POINT");
  g_strict = mode != nullptr && std::strcmp(mode, "strict") == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  SvgFilter filter;
  svg_sift::fuzz::install_hook(filter, selector);
  // Bits 2 and 3 turn the two switches off; Python never does, the C++ API can.
  filter.sort_attributes = (selector & 4u) == 0;
  filter.strip_namespace_prefixes = (selector & 8u) == 0;
  const bool python_settings = filter.sort_attributes && filter.strip_namespace_prefixes;

  std::string first;
  FilterResult result = filter.filter_document(input, first);
  if (!result.ok) {
    std::string_view message = result.error.message();
    if (message != "XML parsing error" && message != "XML encoding error")
      invariant_failed("unexpected error message", message);
    return 0;
  }
  if (first.rfind("<?xml version=\"1.", 0) != 0) invariant_failed("output without a declaration", first);

  if (python_settings) check_output_shape(first, filter.data_url_hook() != nullptr);

  std::string second;
  if (!filter.filter_document(first, second).ok) invariant_failed("output does not filter again", first);
  if (second == first) return 0;
  if (g_strict || !same_up_to_trimmed_values(first, second))
    invariant_failed("output is not a fixed point", first, second);
  std::string third;
  if (!filter.filter_document(second, third).ok || third != second)
    invariant_failed("second pass is not a fixed point", second, third);
  return 0;
}
