// Decoding of the input bytes into the UTF-8 text the reader scans.
#include "xml/decoder.hpp"

#include <bit>
#include <cstring>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"
#include "common/utf8.hpp"

namespace svg_sift::xml {

Encoding encoding_from_label(std::string_view label) {
  if (equals_ascii_ci(label, "utf-8") || equals_ascii_ci(label, "utf8")) {
    return Encoding::Utf8;
  }
  if (equals_ascii_ci(label, "iso-8859-1") || equals_ascii_ci(label, "latin1")) {
    return Encoding::Iso8859_1;
  }
  if (equals_ascii_ci(label, "utf-16") || equals_ascii_ci(label, "utf16")) {
    return Encoding::Utf16;
  }
  if (equals_ascii_ci(label, "ascii") || equals_ascii_ci(label, "us-ascii")) {
    return Encoding::UsAscii;
  }
  return Encoding::Unknown;
}

namespace {

// The bytes that validate_utf8 takes in one step while they are all ASCII.
constexpr std::ptrdiff_t kAsciiSpan = 128;

// Whether the kAsciiSpan bytes at p are all ASCII.
SVG_SIFT_ALWAYS_INLINE bool ascii_span(const unsigned char* p) {
  const char* const c = reinterpret_cast<const char*>(p);
  const ByteBlock low = (load_block(c) | load_block(c + 16)) | (load_block(c + 32) | load_block(c + 48));
  const ByteBlock high = (load_block(c + 64) | load_block(c + 80)) | (load_block(c + 96) | load_block(c + 112));
  return high_bit_lanes(low | high) == 0;
}

}  // namespace

Decoded validate_utf8(std::string_view input) {
  const auto* begin = reinterpret_cast<const unsigned char*>(input.data());
  const auto* end = begin + input.size();
  const unsigned char* p = begin;
  // Characters are counted as the bytes less those that continue a sequence.
  std::size_t continuation = 0;
  // Set once the input's last span has been judged, or when there is none.
  bool last_span_tried = input.size() < kAsciiSpan;
  if (!last_span_tried) {
    // Fast path (peer_throughput, one corpus pass: 0.4% fewer instructions,
    // 36 fewer an icon): the ASCII the input starts with, mostly all of it,
    // in a loop of spans alone, and what is left of it under a span judged
    // as the input's last span.
    const unsigned char* const last_span = end - kAsciiSpan;
    while (p <= last_span && ascii_span(p)) p += kAsciiSpan;
    if (p > last_span) {
      last_span_tried = true;
      if (ascii_span(last_span)) return {input, false, input.size()};
    }
  }
  while (p < end) {
    // Plain ASCII goes 128 bytes at a time while it lasts, then 16 bytes up
    // to the next byte with its high bit set.
    if (end - p >= kAsciiSpan) {
      if (ascii_span(p)) {
        p += kAsciiSpan;
        continue;
      }
    } else if (!last_span_tried) {
      // Fast path (peer_throughput, icons under 2 KiB: 37 fewer instructions
      // a document): the last bytes, fewer than a span, are judged once as
      // the end of the input's last span rather than a block at a time.
      last_span_tried = true;
      if (ascii_span(end - kAsciiSpan)) break;
    }
    if (end - p >= 16) {
      const unsigned high = high_bit_lanes(load_block(reinterpret_cast<const char*>(p)));
      if (high == 0) {
        p += 16;
        continue;
      }
      p += std::countr_zero(high);
    } else if (input.size() >= 16) {
      // Fast path (peer_throughput, a document of its root alone: 90 fewer
      // instructions): the last bytes, fewer than a block, are judged as the
      // end of the input's last block rather than one at a time.
      const unsigned high = high_bit_lanes(load_block(reinterpret_cast<const char*>(end - 16))) >> (16 - (end - p));
      if (high == 0) break;
      p += std::countr_zero(high);
    } else if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = valid_utf8_length(p, end);
    const auto offset = static_cast<std::size_t>(p - begin);
    if (n == 0) return {input.substr(0, offset), true, offset - continuation};
    p += n;
    continuation += n - 1;
  }
  return {input, false, input.size() - continuation};
}

Decoded transcode_utf16(std::string_view input, bool big_endian, std::string& out) {
  out.clear();
  out.reserve(input.size() / 2 + input.size() / 4);
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t units = input.size() / 2;
  auto unit = [p, big_endian](std::size_t i) -> char32_t {
    const unsigned a = p[2 * i];
    const unsigned b = p[2 * i + 1];
    return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
  };
  std::size_t chars = 0;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return {out, true, chars};
      const char32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return {out, true, chars};
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return {out, true, chars};
    }
    append_utf8(out, u);
    ++chars;
  }
  return {out, input.size() % 2 != 0, chars};
}

Decoded transcode_iso8859_1(std::string_view input, std::string& out) {
  out.clear();
  out.reserve(input.size() + input.size() / 8);
  for (char c : input) append_utf8(out, static_cast<unsigned char>(c));
  return {out, false, input.size()};
}

Decoded validate_us_ascii(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (static_cast<unsigned char>(input[i]) >= 0x80) return {input.substr(0, i), true, i};
  }
  return {input, false, input.size()};
}

}  // namespace svg_sift::xml
