// Tests over 16 bytes at once (SSE2 or NEON, through the compiler's generic
// vectors), so that scans for the next special byte pass over long runs of
// ordinary bytes a block at a time.
#pragma once

#include <cstdint>
#include <cstring>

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

// Whether any of the 16 bytes at `p` is one of `Special`.
template <unsigned char... Special>
bool block_holds(const char* p) {
  const ByteBlock block = load_block(p);
  return any_lane(((block == Special) | ...));
}

}  // namespace svg_sift
