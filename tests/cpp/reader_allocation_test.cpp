// The reader allocates nothing per element or attribute once its buffers have
// grown: counted with the test binary's allocation counter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "allocation_counter.hpp"
#include "xml/reader.hpp"


namespace svg_sift::xml {
namespace {

// Returns the heap allocations made on this thread while one reader is built, drained until a null
// event or EndDocument, and destroyed. The inner braces make the reader's destructor run before
// the second count is taken, so frees and allocations made at teardown are included.
std::size_t allocations_to_read(const std::string& doc) {
  const std::size_t before = svg_sift::testing::allocations_on_this_thread();
  {
    XmlReader reader(doc);
    for (const XmlEvent* e = reader.next_event(); e != nullptr && e->kind != EventKind::EndDocument;
         e = reader.next_event()) {
    }
  }
  return svg_sift::testing::allocations_on_this_thread() - before;
}

std::string document(int elements) {
  std::string doc =
      "<!DOCTYPE svg [<!ENTITY e \"<g id='x'>in</g>\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"X\">";
  for (int i = 0; i < elements; ++i) {
    // Each element adds attributes, entity and character references, a namespaced child with its
    // own declaration, CDATA, a use of the entity e and a comment, so every buffer is exercised
    // once per element.
    doc += "<g a=\"1\" b='&amp;&#65;' x:c=\"v\"><p:g xmlns:p=\"P\">t&lt;<![CDATA[c]]>u</p:g>&e;<!-- c --></g>\n";
  }
  return doc + "</svg>";
}

TEST(ReaderAllocations, NoneInSteadyState) {
  const std::size_t small = allocations_to_read(document(10));
  const std::size_t large = allocations_to_read(document(10000));
  EXPECT_GT(small, 0u);
  // Equal counts for 10 and 10000 elements leave no room for any per-element allocation.
  EXPECT_EQ(small, large);
}

}  // namespace
}  // namespace svg_sift::xml
