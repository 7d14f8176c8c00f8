// libFuzzer target over the whole core: bytes in, filter_document, and the two
// invariants on every success: the output reads back through the filter, and
// filtering it again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "filter/policies.hpp"
#include "fuzz_support.hpp"
#include "xml/reader.hpp"

namespace {

using svg_sift::filter::FilterResult;
using svg_sift::filter::SvgFilter;
using svg_sift::fuzz::invariant_failed;

// Whether a second pass may differ from the first as long as a third pass
// then changes nothing (SVG_SIFT_FUZZ_FIXED_POINT=converge), instead of the
// strict rule that the first output is already a fixed point.
bool g_converge_only = false;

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

// A kept href is a relative reference or a data: URL the hook allowed; it
// never names a scheme or a host, and never starts with something a browser
// strips before parsing.
void check_href(std::string_view element, std::string_view value, bool has_hook,
                std::string_view output) {
  if (!is_reference_bearing(element)) invariant_failed("href on an element that may not carry one", output);
  // A browser strips leading C0 controls and spaces before it looks for a scheme.
  std::size_t start = 0;
  while (start < value.size() && static_cast<unsigned char>(value[start]) <= 0x20) ++start;
  if (starts_with_ascii_ci(value.substr(start), "data:")) {
    if (!has_hook) invariant_failed("data: URL kept without a hook", output);
    return;
  }
  if (value.substr(0, 2) == "//") invariant_failed("href starting with //", output);
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\' || c == '(')
      invariant_failed("href holding a byte the URL serializer escapes", output);
  }
  std::size_t colon = value.find(':');
  std::size_t delimiter = value.find_first_of("/?#");
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter))
    invariant_failed("href whose first segment holds a colon (a scheme)", output);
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
      if (attribute.name.local == "href")
        check_href(event->name.local, attribute.value, has_hook, output);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* mode = std::getenv("SVG_SIFT_FUZZ_FIXED_POINT");
  g_converge_only = mode != nullptr && std::strcmp(mode, "converge") == 0;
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
  if (!g_converge_only) invariant_failed("output is not a fixed point", first, second);
  std::string third;
  if (!filter.filter_document(second, third).ok || third != second)
    invariant_failed("second pass is not a fixed point", second, third);
  return 0;
}
