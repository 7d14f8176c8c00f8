// libFuzzer target for the reference policy alone: any reference text in, and
// what may come out: a relative reference that is its own reduction, or an
// allowed data: URL exactly as given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filter/policies.hpp"
#include "fuzz_support.hpp"

using svg_sift::fuzz::invariant_failed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view reference(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!svg_sift::fuzz::is_reader_text(reference)) return 0;

  svg_sift::filter::SvgFilter filter;
  svg_sift::fuzz::install_hook(filter, data[0]);

  std::string answer = "untouched";
  if (!svg_sift::filter::sanitize_reference(filter, reference, answer)) {
    if (answer != "untouched") invariant_failed("drop changed the output", answer);
    return 0;
  }
  answer.erase(0, 9);

  std::string_view view = answer;
  // A data: URL is kept as written, with the controls and spaces a URL
  // parser skips (leading ones; tabs and newlines anywhere).
  std::string scheme;
  for (char c : view) {
    if (c == '\t' || c == '\n' || c == '\r' || (scheme.empty() && static_cast<unsigned char>(c) <= 0x20))
      continue;
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (scheme.size() == 5) break;
  }
  const bool is_data = scheme == "data:";
  if (is_data) {
    if (filter.data_url_hook() == nullptr) invariant_failed("data: URL kept without a hook", reference);
    if (answer != reference) invariant_failed("kept data: URL was changed", reference, answer);
  } else {
    if (view == "/") invariant_failed("bare root kept", reference);
    if (view.substr(0, 2) == "//") invariant_failed("answer starts with //", reference, answer);
    // The serializer escapes controls, spaces and non-ASCII everywhere; a
    // backslash is a path separator and can only remain in query or fragment.
    const std::size_t path_end = std::min(view.find_first_of("?#"), view.size());
    for (std::size_t i = 0; i < view.size(); ++i) {
      auto u = static_cast<unsigned char>(view[i]);
      if (u <= 0x20 || u >= 0x7F || view[i] == '(' || (view[i] == '\\' && i < path_end))
        invariant_failed("answer holds a byte the serializer escapes", reference, answer);
    }
    std::size_t colon = view.find(':');
    std::size_t delimiter = view.find_first_of("/?#");
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter))
      invariant_failed("answer holds a scheme", reference, answer);
  }

  if (const char* problem = svg_sift::fuzz::escapes_the_page(answer)) invariant_failed(problem, reference, answer);

  // Reducing the answer again changes nothing.
  std::string again;
  if (!svg_sift::filter::sanitize_reference(filter, answer, again))
    invariant_failed("answer is dropped when given again", reference, answer);
  if (again != answer) invariant_failed("answer is not its own reduction", answer, again);
  return 0;
}
