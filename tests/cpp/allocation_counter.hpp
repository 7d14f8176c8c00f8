// Counts heap allocations made by the calling thread, so a test can show that
// a path allocates nothing (or only its answer).
#pragma once

#include <cstddef>

namespace svg_sift::testing {

// Allocations made by this thread since it started.
std::size_t allocations_on_this_thread();

}  // namespace svg_sift::testing
