// Allocation count of the reference policy: a typical reference costs no
// allocation beyond its answer string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "allocation_counter.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"


namespace svg_sift::filter {
namespace {

TEST(SanitizeReference, TypicalReferencesAllocateOnlyTheAnswer) {
  const SvgFilter filter;
  const char* const references[] = {
      "#grad", "foo.png", "images/a.png?x=1#y", "../x", "/abs/p.png", "https://cdn.example.com/img/logo.svg?v=3#m",
      "//192.168.0.1:8080/x", "a/b:c(d)?e#f", "javascript:alert(1)",
  };
  // The base URL is parsed once, on the parser's first use; "#" alone would
  // take the shortcut that needs no parser.
  std::string warm_up;
  sanitize_reference(filter, "?", warm_up);
  for (const char* reference : references) {
    std::string out;
    const std::size_t before = svg_sift::testing::allocations_on_this_thread();
    sanitize_reference(filter, reference, out);
    const std::size_t allocations = svg_sift::testing::allocations_on_this_thread() - before;
    EXPECT_LE(allocations, 1u) << reference;
  }
}

}  // namespace
}  // namespace svg_sift::filter
