// The reader allocates nothing per element or attribute once its buffers have
// grown: counted with a replaced global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "xml/reader.hpp"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace svg_sift::xml {
namespace {

std::size_t allocations_to_read(const std::string& doc) {
  const std::size_t before = g_allocations.load();
  {
    XmlReader reader(doc);
    for (const XmlEvent* e = reader.next_event(); e != nullptr && e->kind != EventKind::EndDocument;
         e = reader.next_event()) {
    }
  }
  return g_allocations.load() - before;
}

std::string document(int elements) {
  std::string doc =
      "<!DOCTYPE svg [<!ENTITY e \"<g id='x'>in</g>\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"X\">";
  for (int i = 0; i < elements; ++i) {
    doc += "<g a=\"1\" b='&amp;&#65;' x:c=\"v\"><p:g xmlns:p=\"P\">t&lt;<![CDATA[c]]>u</p:g>&e;<!-- c --></g>\n";
  }
  return doc + "</svg>";
}

TEST(ReaderAllocations, NoneInSteadyState) {
  const std::size_t small = allocations_to_read(document(10));
  const std::size_t large = allocations_to_read(document(10000));
  EXPECT_GT(small, 0u);
  EXPECT_EQ(small, large);
}

}  // namespace
}  // namespace svg_sift::xml
