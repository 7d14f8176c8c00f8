// UTF-8 (https://www.rfc-editor.org/rfc/rfc3629): validation, decoding,
// encoding and counting, the one home of each for the whole library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace svg_sift {

// Length of the well-formed UTF-8 sequence at p (p < end) that does not start
// with an ASCII byte, or 0 when there is none (Unicode Table 3-7: no
// overlongs, no surrogates, nothing past U+10FFFF).
constexpr std::size_t valid_utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  const auto avail = static_cast<std::size_t>(end - p);
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return avail >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3) return 0;
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4) return 0;
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Whether all of `text` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = valid_utf8_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Decodes the sequence at p, which must be well-formed (text the XML reader
// has validated or transcoded), and stores its length.
constexpr char32_t decode_valid_utf8(const char* p, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  auto cont = [p](int i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i]) & 0x3F); };
  if (b0 < 0xE0) {
    length = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
  }
  if (b0 < 0xF0) {
    length = 3;
    return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  length = 4;
  return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// Decodes the character at `pos` of any text (pos < text.size()) and stores
// its length: a well-formed sequence as it stands, anything else as U+FFFD
// taking one byte, so that no caller reads past the end or loops forever.
inline char32_t decode_utf8_or_replacement(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  if (*p >= 0x80 && valid_utf8_length(p, p + (text.size() - pos)) == 0) {
    length = 1;
    return 0xFFFD;
  }
  return decode_valid_utf8(text.data() + pos, length);
}

// The UTF-8 form of `cp` as a word, the first byte in the low byte, with `n`
// set to its length: built in a register, so that it can be stored in one
// piece (store_le32 in byte_block.hpp).
constexpr std::uint32_t utf8_word(char32_t cp, std::size_t& n) {
  if (cp < 0x80) {
    n = 1;
    return cp;
  }
  if (cp < 0x800) {
    n = 2;
    return (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8);
  }
  if (cp < 0x10000) {
    n = 3;
    return (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | ((0x80 | (cp & 0x3F)) << 16);
  }
  n = 4;
  return (0xF0 | (cp >> 18)) | ((0x80 | ((cp >> 12) & 0x3F)) << 8) | ((0x80 | ((cp >> 6) & 0x3F)) << 16) |
         ((0x80 | (cp & 0x3F)) << 24);
}

// Appends the UTF-8 form of a Unicode scalar value to anything with push_back(char).
template <typename String>
constexpr void append_utf8(String& out, char32_t cp) {
  std::size_t n = 0;
  const std::uint32_t word = utf8_word(cp, n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(word >> (8 * i)));
}

// Characters of a UTF-8 text (its bytes that do not continue a sequence).
constexpr std::size_t count_utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Length of the last UTF-8 character of a non-empty text.
constexpr std::size_t last_utf8_char_length(std::string_view s) {
  std::size_t n = 1;
  while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace svg_sift
