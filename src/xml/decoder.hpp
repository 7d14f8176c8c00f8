// Decoding of the input bytes: byte-order marks, the encoding label table,
// UTF-8 validation and transcoding of UTF-16, ISO-8859-1 and US-ASCII to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace svg_sift::xml {

enum class Encoding : std::uint8_t { Utf8, Utf16, Iso8859_1, UsAscii, Unknown };

// What the first bytes say: https://www.w3.org/TR/xml/#sec-guessing
struct ByteOrderMark {
  Encoding encoding = Encoding::Utf8;
  bool big_endian = false;
  bool present = false;
  std::size_t length = 0;
};

// Inline, as it runs once per document: most documents start with '<' and
// are judged by their first byte.
inline ByteOrderMark detect_byte_order_mark(std::string_view input) {
  if (input.size() < 2) return {};
  const auto b0 = static_cast<unsigned char>(input[0]);
  const auto b1 = static_cast<unsigned char>(input[1]);
  if (b0 == 0xEF && b1 == 0xBB && input.size() >= 3 && static_cast<unsigned char>(input[2]) == 0xBF) {
    return {Encoding::Utf8, false, true, 3};
  }
  if (b0 == 0xFE && b1 == 0xFF) return {Encoding::Utf16, true, true, 2};
  if (b0 == 0xFF && b1 == 0xFE) return {Encoding::Utf16, false, true, 2};
  return {};
}

// The encoding a declaration's `encoding` value names (ASCII case ignored),
// or Unknown.
Encoding encoding_from_label(std::string_view label);

// The name reported for an encoding in use when there is no declaration.
constexpr std::string_view encoding_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16";
    case Encoding::Iso8859_1: return "ISO-8859-1";
    case Encoding::UsAscii: return "US-ASCII";
    case Encoding::Unknown: break;
  }
  return {};
}

// The decoded form of (part of) the input: valid UTF-8 up to the first
// undecodable byte, and whether decoding failed there.
struct Decoded {
  std::string_view text;
  bool failed = false;
  std::size_t chars = 0;
};

// Validates UTF-8 in place; `text` is the longest valid prefix that ends on a
// character boundary.
Decoded validate_utf8(std::string_view input);

// Transcodes into `out` (replacing its content); `text` views `out`.
Decoded transcode_utf16(std::string_view input, bool big_endian, std::string& out);
Decoded transcode_iso8859_1(std::string_view input, std::string& out);

// US-ASCII is a subset of UTF-8, so it is read in place up to the first byte
// of 0x80 or more.
Decoded validate_us_ascii(std::string_view input);

}  // namespace svg_sift::xml
