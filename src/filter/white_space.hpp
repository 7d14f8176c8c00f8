// Unicode White_Space: testing it, stepping through UTF-8, trimming by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace svg_sift::filter {

// https://www.unicode.org/Public/UCD/latest/ucd/PropList.txt (White_Space)
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct DecodedChar {
  char32_t code;
  std::size_t length;  // bytes taken from the text, at least 1
};

// Decodes the character that begins at `pos` (pos < text.size()). Text from the
// XML reader is well-formed UTF-8; anything else still advances by one byte as
// U+FFFD, so that no caller can read past the end or loop forever.
constexpr DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return {0xFFFD, 1};
  }
  if (text.size() - pos < length) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0u) != 0x80u) return {0xFFFD, 1};
    code = (code << 6) | (next & 0x3Fu);
  }
  return {code, length};
}

// Removes White_Space characters from both ends. ASCII ends are settled by one
// byte test; only a non-ASCII end is decoded.
constexpr std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const DecodedChar first = decode_utf8(text, 0);
    if (!is_white_space(first.code)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    const std::size_t lowest = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > lowest && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
    const DecodedChar last = decode_utf8(text, start);
    if (start + last.length != text.size() || !is_white_space(last.code)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace svg_sift::filter
