// The reader's trace without its fast paths: this file is built with
// SVG_SIFT_READER_GENERAL_ONLY, against the reader built the same way.
#include "reader_trace.hpp"

namespace svg_sift::xml::testing {

std::string general_trace(std::string_view input, const TraceLimits& limits) { return reader_trace(input, limits); }

}  // namespace svg_sift::xml::testing
