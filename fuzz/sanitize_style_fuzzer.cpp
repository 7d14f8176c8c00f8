// libFuzzer target for the style filter alone: any CSS text in; the answer
// holds no escape and no @import outside a reference, every url( in it is
// closed, and filtering the answer again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filter/policies.hpp"
#include "fuzz_support.hpp"

using svg_sift::fuzz::invariant_failed;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view css(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!svg_sift::fuzz::is_reader_text(css)) return 0;

  svg_sift::filter::SvgFilter filter;
  svg_sift::fuzz::install_hook(filter, data[0]);

  std::string answer;
  svg_sift::filter::sanitize_style(filter, css, answer);
  if (!svg_sift::fuzz::is_reader_text(answer)) invariant_failed("answer is not valid UTF-8", css, answer);
  if (answer.find('\\') != std::string::npos) invariant_failed("answer holds a backslash", css, answer);

  // Outside the references, no @import; every url( is closed by a ).
  const std::string lower = ascii_lower(answer);
  std::string outside;
  std::size_t at = 0;
  for (;;) {
    std::size_t open = lower.find("url(", at);
    outside.append(lower, at, open == std::string::npos ? std::string::npos : open + 4 - at);
    if (open == std::string::npos) break;
    std::size_t close = lower.find(')', open + 4);
    if (close == std::string::npos) invariant_failed("unclosed url( in the answer", css, answer);
    // Between url( and ) only the reference itself: no quotes, spaces or
    // escapes that a CSS tokenizer would read differently.
    std::string_view reference = std::string_view(answer).substr(open + 4, close - open - 4);
    if (reference.find_first_of("\"' \\") != std::string_view::npos)
      invariant_failed("url() holds a quote, space or escape", css, answer);
    if (const char* problem = svg_sift::fuzz::escapes_the_page(reference)) invariant_failed(problem, css, answer);
    at = close;
  }
  if (outside.find("@import") != std::string::npos)
    invariant_failed("@import outside a reference", css, answer);

  std::string again;
  svg_sift::filter::sanitize_style(filter, answer, again);
  if (again != answer) invariant_failed("answer is not a fixed point", answer, again);
  return 0;
}
