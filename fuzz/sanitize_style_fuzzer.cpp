// libFuzzer target for the style filter alone: any CSS text in; the answer
// keeps what the style filter promises (see bad_css), and filtering it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filter/policies.hpp"
#include "fuzz_support.hpp"

using svg_sift::fuzz::invariant_failed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view css(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!svg_sift::fuzz::is_reader_text(css)) return 0;

  svg_sift::filter::SvgFilter filter;
  svg_sift::fuzz::install_hook(filter, data[0]);

  std::string answer;
  svg_sift::filter::sanitize_style(filter, css, answer);
  if (!svg_sift::fuzz::is_reader_text(answer)) invariant_failed("answer is not valid UTF-8", css, answer);
  if (const char* problem = svg_sift::fuzz::bad_css(answer)) invariant_failed(problem, css, answer);

  std::string again;
  svg_sift::filter::sanitize_style(filter, answer, again);
  if (again != answer) invariant_failed("answer is not a fixed point", answer, again);
  return 0;
}
