// Percent-encode sets as 256-bit tables, and the byte-level helpers the URL parser shares.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"

namespace svg_sift::url {

// A set of bytes; bytes 0x80 and above stand for the UTF-8 encoding of a code
// point above U+007E, which every percent-encode set contains.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr bool contains(unsigned char b) const { return (bits_[b >> 3] >> (b & 7)) & 1; }
  constexpr ByteSet with(unsigned char b) const {
    ByteSet s = *this;
    s.bits_[b >> 3] = static_cast<std::uint8_t>(s.bits_[b >> 3] | (1u << (b & 7)));
    return s;
  }
  constexpr ByteSet with(std::string_view chars) const {
    ByteSet s = *this;
    for (char c : chars) s = s.with(static_cast<unsigned char>(c));
    return s;
  }
  constexpr ByteSet with_range(unsigned char first, unsigned char last) const {
    ByteSet s = *this;
    for (unsigned b = first; b <= last; ++b) s = s.with(static_cast<unsigned char>(b));
    return s;
  }

 private:
  std::array<std::uint8_t, 32> bits_{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// Rows: 0x00-0x1F (C0 controls) and 0x7F-0xFF (above U+007E).
inline constexpr ByteSet kC0ControlSet = ByteSet{}.with_range(0x00, 0x1F).with_range(0x7F, 0xFF);
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr ByteSet kFragmentSet = kC0ControlSet.with(" \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr ByteSet kQuerySet = kC0ControlSet.with(" \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr ByteSet kSpecialQuerySet = kQuerySet.with('\'');
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr ByteSet kPathSet = kQuerySet.with("?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr ByteSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");

// https://url.spec.whatwg.org/#forbidden-host-code-point
inline constexpr ByteSet kForbiddenHostSet = ByteSet{}.with('\0').with("\t\n\r #/:<>?@[\\]^|");
// https://url.spec.whatwg.org/#forbidden-domain-code-point
inline constexpr ByteSet kForbiddenDomainSet = kForbiddenHostSet.with_range(0x00, 0x1F).with("%").with(0x7F);

inline constexpr ByteSet kAsciiAlpha = ByteSet{}.with_range('a', 'z').with_range('A', 'Z');
inline constexpr ByteSet kAsciiDigit = ByteSet{}.with_range('0', '9');
inline constexpr ByteSet kAsciiHexDigit = kAsciiDigit.with_range('a', 'f').with_range('A', 'F');
inline constexpr ByteSet kAsciiAlphanumeric = kAsciiAlpha.with_range('0', '9');
// https://url.spec.whatwg.org/#scheme-state: what may follow the first letter.
inline constexpr ByteSet kSchemeSet = kAsciiAlphanumeric.with("+-.");

constexpr bool is_ascii_alpha(int c) {
  return c >= 0 && c < 0x80 && kAsciiAlpha.contains(static_cast<unsigned char>(c));
}
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
  return c >= 0 && c < 0x80 && kAsciiHexDigit.contains(static_cast<unsigned char>(c));
}
constexpr unsigned hex_value(char c) {
  return c <= '9' ? unsigned(c - '0') : (c | 0x20) >= 'a' ? unsigned((c | 0x20) - 'a' + 10) : 0;
}

// https://url.spec.whatwg.org/#utf-8-percent-encode, one byte of UTF-8 at a
// time: the input is already UTF-8, so encoding byte by byte gives the same
// text as encoding whole code points.
inline void percent_encode_byte(char c, const ByteSet& set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  if (set.contains(b)) {
    const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(escaped, 3);
  } else {
    out.push_back(c);
  }
}

// Appends runs of bytes outside `set` whole, escaping the bytes between them.
inline void percent_encode(std::string_view input, const ByteSet& set, std::string& out) {
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t run = i;
    while (run < input.size() && !set.contains(static_cast<unsigned char>(input[run]))) ++run;
    out.append(input.data() + i, run - i);
    if (run == input.size()) break;
    percent_encode_byte(input[run], set, out);
    i = run + 1;
  }
}

// How many bytes at the start of `input` an opaque path copies as they are:
// printable ASCII (outside the C0 control percent-encode set) other than the
// space, "?" and "#", which the opaque path state treats apart.
// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
inline std::size_t opaque_path_plain_run(std::string_view input) {
  std::size_t i = 0;
  for (; i + kBlockSize <= input.size(); i += kBlockSize) {
    const ByteBlock bytes = load_block(input.data() + i);
    const unsigned stop = lane_bits((bytes < 0x21) | (bytes >= 0x7F) | (bytes == '?') | (bytes == '#'));
    if (stop != 0) return i + static_cast<std::size_t>(std::countr_zero(stop));
  }
  for (; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    if (kC0ControlSet.contains(b) || b == ' ' || b == '?' || b == '#') break;
  }
  return i;
}

// https://url.spec.whatwg.org/#percent-decode
inline std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace svg_sift::url
