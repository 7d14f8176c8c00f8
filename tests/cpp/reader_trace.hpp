// Everything the reader reports over a document, as text: each event with its
// attributes' plain marks, and the failure with its kind and position. Built
// once with the reader's fast paths and once without (reader_general_trace.cpp)
// for the differential test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reader_test_util.hpp"

namespace svg_sift::xml::testing {

// The limits a trace runs under, small ones reaching their boundaries.
struct TraceLimits {
  std::size_t max_name_bytes = limits::kMaxNameBytes;
  std::size_t max_attribute_value_bytes = limits::kMaxAttributeValueBytes;
  std::size_t max_data_bytes = limits::kMaxDataBytes;
};

// The trace of the reader without fast paths.
std::string general_trace(std::string_view input, const TraceLimits& limits);

namespace {

// The trace of the document `reader` was given or last reset to.
std::string trace_of(XmlReader& reader) {
  std::string out;
  for (;;) {
    const XmlEvent* e = reader.next_event();
    if (e == nullptr) {
      const XmlReadError& error = reader.error();
      return out + "ERROR " + std::to_string(static_cast<int>(error.kind)) + " " + std::to_string(error.line) + ":" +
             std::to_string(error.column);
    }
    out += render_event(*e);
    for (const XmlAttribute& a : e->attributes) out += a.plain ? " p" : " -";
    out += '\n';
    if (e->kind == EventKind::EndDocument) return out;
  }
}

// Internal to each file that builds it, as the two builds' readers differ.
std::string reader_trace(std::string_view input, const TraceLimits& trace_limits) {
  ReaderLimits limits;
  limits.max_name_bytes = trace_limits.max_name_bytes;
  limits.max_attribute_value_bytes = trace_limits.max_attribute_value_bytes;
  limits.max_data_bytes = trace_limits.max_data_bytes;
  XmlReader reader(input, limits);
  return trace_of(reader);
}

}  // namespace
}  // namespace svg_sift::xml::testing
