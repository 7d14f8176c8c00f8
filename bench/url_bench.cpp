// Micro-benchmark: references per second through sanitize_reference for a
// table of typical references.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "filter/mime_allowlist.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"

namespace {

// `kind` labels the printed row; `text` is what goes through sanitize_reference.
struct Reference {
  const char* kind;
  std::string_view text;
};

constexpr Reference kReferences[] = {
    {"fragment-only", "#linearGradient4711"},
    {"relative path", "images/icons/arrow-left.png"},
    {"absolute https URL", "https://cdn.example.com/assets/img/logo.svg?v=3#main"},
    {"absolute, no query", "https://cdn.example.com/assets/img/logo.svg#main"},
    {"data: URL",
     "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="},
};

}  // namespace

int main(int argc, char** argv) {
  using namespace svg_sift::filter;
  const long iterations = argc > 1 ? std::stol(argv[1]) : 2'000'000;
  // One filter serves every iteration. Its hook allows only image/png data: URLs.
  SvgFilter filter;
  filter.set_data_url_hook(std::make_unique<MimeAllowlistHook>(DataUrlMimeAllowlist{{"image", {"png"}}}));

  std::size_t sink = 0;
  double total_seconds = 0;
  std::printf("%-20s %14s %12s\n", "reference", "refs/second", "ns/ref");
  for (const Reference& r : kReferences) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
      // Clearing keeps the string's capacity, so repeated calls reuse one buffer.
      out.clear();
      // Adds the output size on success and 1 otherwise, so the results are used and printed as a
      // checksum.
      sink += sanitize_reference(filter, r.text, out) ? out.size() : 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total_seconds += seconds;
    std::printf("%-20s %14.0f %12.1f\n", r.kind, iterations / seconds, seconds * 1e9 / iterations);
  }
  // Total calls made, e.g. the default 2,000,000 times 5 references gives 10,000,000.
  const double all = static_cast<double>(iterations) * (sizeof kReferences / sizeof kReferences[0]);
  std::printf("%-20s %14.0f %12.1f\n", "all (mixed)", all / total_seconds, total_seconds * 1e9 / all);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
