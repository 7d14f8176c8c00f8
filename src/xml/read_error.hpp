// Why the reader stopped, and where: the detail a failed read carries.
#pragma once

#include <cstdint>

namespace svg_sift::xml {

enum class ReadErrorKind : std::uint8_t {
  None,
  Empty,          // no character at all
  Encoding,       // undecodable bytes, bad or conflicting encoding declaration
  InvalidChar,    // a character outside the Char production
  Syntax,         // any other ill-formed construct
  Structure,      // prolog/epilog rules, root count, tag mismatch, premature end
  Namespace,      // unbound prefix, forbidden declaration
  Reference,      // bad character reference, undeclared entity
  Limit,          // one of the limits in common/limits.hpp
};

struct XmlReadError {
  ReadErrorKind kind = ReadErrorKind::None;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

}  // namespace svg_sift::xml
