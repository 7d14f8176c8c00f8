// The one replacement of the global allocation functions in the test binary.
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t thread_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++thread_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's buffer takes it): left to the
// sanitizer's own, it would hand out blocks the replaced delete frees with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++thread_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace svg_sift::testing {
std::size_t allocations_on_this_thread() { return thread_allocations; }
}  // namespace svg_sift::testing
