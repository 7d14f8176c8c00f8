// Byte-class table and character predicates of the XML productions, used by
// the reader's bulk scanners and its name and character checks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace svg_sift::xml::chars {

// One bit set per property; a scanner stops on any byte whose class meets its
// stop mask, so a plain run costs one table load and one test per byte.
enum : std::uint16_t {
  kNonWhitespace = 1u << 0,  // anything but U+0020, U+0009, U+000A, U+000D
  kControl = 1u << 1,        // C0 controls outside Char in XML 1.0 (and U+0000)
  kNonCharLead = 1u << 2,    // 0xEF: may start U+FFFE or U+FFFF
  kRestrictedLead = 1u << 3, // 0x7F and 0xC2: may be an XML 1.1 restricted character
  kLt = 1u << 4,
  kAmp = 1u << 5,
  kRightBracket = 1u << 6,
  kQuote = 1u << 7,          // ' and "
  kNameStart = 1u << 8,      // ASCII NameStartChar
  kNameChar = 1u << 9,       // ASCII NameChar
  kNonAscii = 1u << 10,
  kSpace = 1u << 11,         // S: U+0020, U+0009, U+000A, U+000D
  kHyphen = 1u << 12,
  kQuestion = 1u << 13,
  // Bytes a quoted value cannot be written as (& < > " ' LF CR), every other
  // control and every byte from 0x7F up: a value with none needs no escaping
  // and no Unicode-aware handling.
  kNotPlainValue = 1u << 14,
  kColon = 1u << 15,
};

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    std::uint16_t c = 0;
    const bool space = b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D;
    if (space) {
      c |= kSpace;
    } else {
      c |= kNonWhitespace;
    }
    if (b < 0x20 && !space) c |= kControl;
    if (b == 0xEF) c |= kNonCharLead;
    if (b == 0x7F || b == 0xC2) c |= kRestrictedLead;
    if (b == '<') c |= kLt;
    if (b == '&') c |= kAmp;
    if (b == ']') c |= kRightBracket;
    if (b == '\'' || b == '"') c |= kQuote;
    if (b == '-') c |= kHyphen;
    if (b == '?') c |= kQuestion;
    if (b == ':') c |= kColon;
    const bool alpha = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alpha || b == '_' || b == ':') c |= kNameStart | kNameChar;
    if ((b >= '0' && b <= '9') || b == '-' || b == '.') c |= kNameChar;
    if (b >= 0x80) c |= kNonAscii;
    if ((b < 0x20 && b != '\t') || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') {
      c |= kNotPlainValue;
    }
    t[static_cast<std::size_t>(b)] = c;
  }
  return t;
}

inline constexpr std::array<std::uint16_t, 256> kTable = make_table();

static_assert(kTable['<'] & kLt);
static_assert(kTable[' '] & kSpace);
static_assert(!(kTable['\t'] & kControl));
static_assert(kTable[0x01] & kControl);

inline std::uint16_t cls(char c) { return kTable[static_cast<unsigned char>(c)]; }

// Char of XML 1.0: https://www.w3.org/TR/xml/#NT-Char
constexpr bool is_char_10(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Char of XML 1.1: https://www.w3.org/TR/xml11/#NT-Char
constexpr bool is_char_11(char32_t c) {
  return (c >= 0x1 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// RestrictedChar of XML 1.1: https://www.w3.org/TR/xml11/#NT-RestrictedChar
constexpr bool is_restricted_11(char32_t c) {
  return (c >= 0x1 && c <= 0x8) || c == 0xB || c == 0xC || (c >= 0xE && c <= 0x1F) ||
         (c >= 0x7F && c <= 0x84) || (c >= 0x86 && c <= 0x9F);
}

// NameStartChar: https://www.w3.org/TR/xml/#NT-NameStartChar
constexpr bool is_name_start_char(char32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar: https://www.w3.org/TR/xml/#NT-NameChar
constexpr bool is_name_char(char32_t c) {
  return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// S: https://www.w3.org/TR/xml/#NT-S
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace svg_sift::xml::chars
