// Allocation count of the reference policy: a typical reference costs no
// allocation beyond its answer string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace svg_sift::filter {
namespace {

TEST(SanitizeReference, TypicalReferencesAllocateOnlyTheAnswer) {
  const SvgFilter filter;
  const char* const references[] = {
      "#grad", "foo.png", "images/a.png?x=1#y", "../x", "/abs/p.png", "https://cdn.example.com/img/logo.svg?v=3#m",
      "//192.168.0.1:8080/x", "a/b:c(d)?e#f", "javascript:alert(1)",
  };
  std::string warm_up;  // the base URL is parsed once, on first use
  sanitize_reference(filter, "#", warm_up);
  for (const char* reference : references) {
    std::string out;
    allocations = 0;
    counting = true;
    sanitize_reference(filter, reference, out);
    counting = false;
    EXPECT_LE(allocations, 1) << reference;
  }
}

}  // namespace
}  // namespace svg_sift::filter
