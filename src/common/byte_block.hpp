// Tests over 16 bytes at once (SSE2 or NEON, through the compiler's generic
// vectors), so that scans for the next special byte pass over long runs of
// ordinary bytes a block at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svg_sift {

using ByteBlock = unsigned char __attribute__((vector_size(16)));

inline ByteBlock load_block(const char* p) {
  ByteBlock block;
  std::memcpy(&block, p, sizeof block);
  return block;
}

// Whether any lane of a comparison result is set.
template <typename Mask>
bool any_lane(Mask mask) {
  std::uint64_t lanes[2];
  static_assert(sizeof mask == sizeof lanes);
  std::memcpy(lanes, &mask, sizeof lanes);
  return (lanes[0] | lanes[1]) != 0;
}

// One bit per lane of a block comparison, lane 0 in bit 0, so that the first
// lane that matched is found by counting trailing zeros.
template <typename Mask>
unsigned lane_bits(Mask mask) {
#if defined(__SSE2__)
  __m128i lanes;
  static_assert(sizeof mask == sizeof lanes);
  std::memcpy(&lanes, &mask, sizeof lanes);
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
#else
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= (mask[i] != 0 ? 1u : 0u) << i;
  return bits;
#endif
}

// One bit per lane that holds an ASCII digit, lane 0 in bit 0.
inline unsigned digit_lanes(ByteBlock block) {
  return lane_bits(static_cast<ByteBlock>(block - static_cast<unsigned char>('0')) < 10);
}

// One bit per lane that holds one of `Special`, lane 0 in bit 0.
template <unsigned char... Special>
unsigned lanes_of(ByteBlock block) {
  return lane_bits(((block == Special) | ...));
}

// Whether any of the 16 bytes at `p` is one of `Special`.
template <unsigned char... Special>
bool block_holds(const char* p) {
  const ByteBlock block = load_block(p);
  return any_lane(((block == Special) | ...));
}

// Whether `text` holds the byte `C`: a block at a time, the last one
// overlapping the one before, and below a block with two overlapping loads
// of eight or four bytes, so that a short text costs a few operations and no
// call to memchr.
template <unsigned char C>
bool text_holds(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      if (block_holds<C>(p + i)) return true;
    }
    return block_holds<C>(p + n - 16);
  }
  // A zero byte of word ^ C's pattern is a byte equal to C.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const auto holds = [](std::uint64_t word) {
    const std::uint64_t x = word ^ (kOnes * C);
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  };
  if (n >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    return holds(head) || holds(tail);
  }
  if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return holds(std::uint64_t{head} | (std::uint64_t{tail} << 32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) == C) return true;
  }
  return false;
}

}  // namespace svg_sift
