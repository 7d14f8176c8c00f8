// The Unicode data behind domain to ASCII: UTS #46 mapping, normalization,
// bidi classes, joining types and marks. The data is generated
// (unicode_tables.cpp, by tools/generate_unicode_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace svg_sift::url::unicode {

extern const char kUnicodeVersion[];

// https://www.unicode.org/reports/tr46/#IDNA_Mapping_Table
enum class Uts46Status : std::uint8_t { Valid, Mapped, Deviation, Disallowed, Ignored };

// Covers code points from `first` up to the next entry's first.
struct Uts46Entry {
  char32_t first;
  Uts46Status status;
  std::uint16_t mapping_offset;  // into kUts46Mappings
  std::uint8_t mapping_length;
};

// A run of code points sharing one property value; code points in no run
// have the property's default (0, L, U, not a mark).
struct Range {
  char32_t first;
  char32_t last;
  std::uint8_t value;
};

// Bidi_Class values (https://www.unicode.org/reports/tr9/#Table_Bidirectional_Character_Types).
enum class BidiClass : std::uint8_t {
  L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
};

// Joining_Type values (https://www.unicode.org/reports/tr44/#Joining_Type); U is the default.
enum class JoiningType : std::uint8_t { U, C, D, L, R, T };

// The full canonical decomposition of one code point (Hangul syllables are
// decomposed by rule and not listed).
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;  // into kDecompositionPool
  std::uint8_t length;
};

// A primary composite and the canonical pair it composes from.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

extern const Uts46Entry kUts46Entries[];
extern const std::size_t kUts46EntryCount;
extern const char32_t kUts46Mappings[];
extern const Range kCombiningClasses[];
extern const std::size_t kCombiningClassesCount;
extern const Range kBidiClasses[];
extern const std::size_t kBidiClassesCount;
extern const Range kJoiningTypes[];
extern const std::size_t kJoiningTypesCount;
extern const Range kMarks[];
extern const std::size_t kMarksCount;
extern const Decomposition kDecompositions[];
extern const std::size_t kDecompositionCount;
extern const char32_t kDecompositionPool[];
extern const Composition kCompositions[];
extern const std::size_t kCompositionCount;

}  // namespace svg_sift::url::unicode
