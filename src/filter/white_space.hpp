// Unicode White_Space: testing it and trimming by it.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/utf8.hpp"

namespace svg_sift::filter {

// https://www.unicode.org/Public/UCD/latest/ucd/PropList.txt (White_Space)
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes White_Space characters from both ends. ASCII ends are settled by one
// byte test; only a non-ASCII end is decoded.
inline std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space(decode_utf8_or_replacement(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    const std::size_t start = text.size() - last_utf8_char_length(text);
    if (!is_white_space(decode_utf8_or_replacement(text, start, length)) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace svg_sift::filter
