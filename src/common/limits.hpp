// Every numeric limit of the system, in one place, each with what it bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svg_sift::limits {

// Longest name the reader accepts: a name fails when one more character is to be
// added to a name already holding more than this many bytes (so 1001 ASCII
// characters pass and 1002 fail). Element, attribute, PI target and DTD names.
inline constexpr std::size_t kMaxNameBytes = 1000;

// Ordinary attributes on one start tag (namespace declarations not counted).
inline constexpr std::size_t kMaxAttributesPerElement = 200;

// Bytes of one attribute value; one more character past this fails.
inline constexpr std::size_t kMaxAttributeValueBytes = std::size_t{1} << 30;

// Bytes of one pending run of character data, of one PI's data, and of the
// text of the document type declaration.
inline constexpr std::size_t kMaxDataBytes = std::size_t{1} << 28;

// Expansions of non-empty entity replacement text started since the reader
// last took a character from the document itself; the next one fails.
inline constexpr std::size_t kMaxEntityExpansions = 3;

// Characters of queued replacement text not yet read; an expansion started
// while more than this many are waiting fails.
inline constexpr std::size_t kMaxPendingExpansionChars = 1000000;

// Amplification guard: total characters produced by entity expansion in one
// document (content and attribute values). A document fails once expansion
// has produced more than kMaxExpansionTotalChars AND more than
// kMaxExpansionRatio times the characters of the whole input.
inline constexpr std::size_t kMaxExpansionTotalChars = std::size_t{8} << 20;
inline constexpr std::size_t kMaxExpansionRatio = 100;

// Instantiation budget: element instances a renderer would make of a written
// document, its elements plus what every reference that copies content (use,
// markers, masks, clip paths, filters, patterns) instantiates. A document fails
// once they pass kMaxInstances AND kMaxInstanceRatio times its written
// elements.
inline constexpr std::uint64_t kMaxInstances = 100000;
inline constexpr std::uint64_t kMaxInstanceRatio = 100;

// Indentation written by the XML writer is capped at this many units (two
// spaces each), so output stays linear in the input for any nesting depth.
inline constexpr std::size_t kMaxIndentUnits = 30;

// Bytes of one input to the URL parser; a longer one fails. Offsets into a
// serialization are 32-bit and percent-encoding at most triples the input, so
// inputs up to this size always fit.
inline constexpr std::size_t kMaxUrlInputBytes = std::size_t{1} << 30;

// svg-sift --diff: steps the shortest-edit search may take per line of the
// two texts before the rest of the change is shown as one block.
inline constexpr std::size_t kDiffWorkPerLine = 64;

// svg-sift: files written as temporaries before they are made durable
// together and renamed, and the bytes those temporaries may hold.
inline constexpr std::size_t kMaxFilesPerBatch = 4096;
inline constexpr std::size_t kMaxBytesPerBatch = std::size_t{256} << 20;

// svg-sift --jobs: the most threads a run may be given.
inline constexpr unsigned kMaxJobs = 256;

}  // namespace svg_sift::limits
