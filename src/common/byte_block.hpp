// Everything that depends on the compiler or the processor: 16-byte blocks
// tested a block at a time (SSE2, NEON or plain scalar code), byte order and
// inlining hints. No other file uses vector types, intrinsics or builtins.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(SVG_SIFT_FORCE_SCALAR)
#define SVG_SIFT_BLOCK_SCALAR 1
#elif defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SVG_SIFT_BLOCK_SSE2 1
#include <emmintrin.h>
#elif (defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_ARM64)
#define SVG_SIFT_BLOCK_NEON 1
#include <arm_neon.h>
#else
#define SVG_SIFT_BLOCK_SCALAR 1
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <stdlib.h>
#define SVG_SIFT_ALWAYS_INLINE __forceinline
#define SVG_SIFT_NOINLINE __declspec(noinline)
#else
#define SVG_SIFT_ALWAYS_INLINE [[gnu::always_inline]] inline
#define SVG_SIFT_NOINLINE [[gnu::noinline]]
#endif

// On x86 built for SSE2 alone, a hot function may also be built for
// processors with AVX, whose VEX forms of the same 16-byte operations take
// three operands and so need no copies between registers:
// SVG_SIFT_VEX_TARGET marks that second build, and cpu_has_avx() tells once
// whether it may run.
#if defined(SVG_SIFT_BLOCK_SSE2) && !defined(__AVX__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define SVG_SIFT_VEX_COPIES 1
#define SVG_SIFT_VEX_TARGET [[gnu::target("avx")]]
#endif

namespace svg_sift {

#if defined(SVG_SIFT_VEX_COPIES)
// Whether the processor and the operating system support AVX.
inline bool cpu_has_avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#endif

// ---- Byte order ----

constexpr std::uint32_t byteswap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

constexpr std::uint64_t byteswap64(std::uint64_t v) {
  return (std::uint64_t{byteswap32(static_cast<std::uint32_t>(v))} << 32) | byteswap32(static_cast<std::uint32_t>(v >> 32));
}

// Words whose first byte in memory is the low byte (little-endian), whatever
// the machine's order, and the first byte as the high byte (big-endian).
inline std::uint16_t load_le16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
  return v;
}

inline std::uint32_t load_le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byteswap32(v);
  return v;
}

inline std::uint64_t load_le64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
  return v;
}

// The `n` bytes (at most eight) from `p` as the low lanes of a little-endian
// word, zeros above the last: two overlapping four-byte loads, which agree
// where they overlap, or three single bytes.
inline std::uint64_t load_le_up_to_8(const char* p, std::size_t n) {
  if (n >= 4) return std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + n - 4)} << (8 * (n - 4)));
  if (n == 0) return 0;
  return std::uint64_t{static_cast<unsigned char>(p[0])} |
         (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2))) |
         (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1)));
}

inline void store_le32(char* to, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = byteswap32(v);
  std::memcpy(to, &v, sizeof v);
}

inline void store_le64(char* to, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
  std::memcpy(to, &v, sizeof v);
}

inline std::uint64_t load_be64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(_MSC_VER) && !defined(__clang__)
    v = _byteswap_uint64(v);
#else
    v = byteswap64(v);
#endif
  }
  return v;
}

// ---- Blocks of 16 bytes ----
//
// A ByteBlock holds 16 bytes read from memory, lane 0 first. Comparing it with
// a byte gives a BlockMask whose lanes are all ones where the comparison holds
// and zeros elsewhere; lane_bits turns a mask into one bit per lane, lane 0 in
// bit 0, so that std::countr_zero finds the first lane that matched.
// Comparisons treat bytes as unsigned.

inline constexpr unsigned kBlockSize = 16;

#if defined(SVG_SIFT_BLOCK_SSE2)

struct ByteBlock {
  __m128i v;
};
struct BlockMask {
  __m128i v = _mm_setzero_si128();
};

SVG_SIFT_ALWAYS_INLINE ByteBlock load_block(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
SVG_SIFT_ALWAYS_INLINE void store_block(char* to, ByteBlock b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), b.v); }
// A block of `low`'s eight bytes (lane 0 its low byte) and eight zeros,
// made in registers rather than through memory.
SVG_SIFT_ALWAYS_INLINE ByteBlock block_from_low_word(std::uint64_t low) {
  return {_mm_set_epi64x(0, static_cast<long long>(low))};
}
SVG_SIFT_ALWAYS_INLINE ByteBlock splat(std::uint8_t c) { return {_mm_set1_epi8(static_cast<char>(c))}; }

SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, ByteBlock b) { return {_mm_or_si128(a.v, b.v)}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, std::uint8_t c) { return {_mm_or_si128(a.v, splat(c).v)}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock operator-(ByteBlock a, std::uint8_t c) { return {_mm_sub_epi8(a.v, splat(c).v)}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock max_lanes(ByteBlock a, ByteBlock b) { return {_mm_max_epu8(a.v, b.v)}; }

SVG_SIFT_ALWAYS_INLINE BlockMask operator==(ByteBlock a, std::uint8_t c) { return {_mm_cmpeq_epi8(a.v, splat(c).v)}; }
// a < c exactly where min(a, c - 1) == a; nothing is below zero.
SVG_SIFT_ALWAYS_INLINE BlockMask operator<(ByteBlock a, std::uint8_t c) {
  if (c == 0) return {};
  return {_mm_cmpeq_epi8(_mm_min_epu8(a.v, splat(static_cast<std::uint8_t>(c - 1)).v), a.v)};
}
SVG_SIFT_ALWAYS_INLINE BlockMask operator>=(ByteBlock a, std::uint8_t c) { return {_mm_cmpeq_epi8(_mm_max_epu8(a.v, splat(c).v), a.v)}; }
// The lanes below `c` (itself below 0x80) or from 0x80 up: one signed comparison.
SVG_SIFT_ALWAYS_INLINE BlockMask below_or_high(ByteBlock a, std::uint8_t c) {
  return {_mm_cmplt_epi8(a.v, splat(c).v)};
}
// The lanes above `c` (itself below 0x80) and below 0x80, the complement of
// below_or_high(a, c + 1): one signed comparison.
SVG_SIFT_ALWAYS_INLINE BlockMask above_and_low(ByteBlock a, std::uint8_t c) {
  return {_mm_cmpgt_epi8(a.v, splat(c).v)};
}

SVG_SIFT_ALWAYS_INLINE BlockMask operator|(BlockMask a, BlockMask b) { return {_mm_or_si128(a.v, b.v)}; }
SVG_SIFT_ALWAYS_INLINE BlockMask operator&(BlockMask a, BlockMask b) { return {_mm_and_si128(a.v, b.v)}; }
// The lanes of `a` that are not lanes of `b`.
SVG_SIFT_ALWAYS_INLINE BlockMask and_not(BlockMask a, BlockMask b) { return {_mm_andnot_si128(b.v, a.v)}; }

SVG_SIFT_ALWAYS_INLINE unsigned lane_bits(BlockMask m) { return static_cast<unsigned>(_mm_movemask_epi8(m.v)); }
SVG_SIFT_ALWAYS_INLINE bool any_lane(BlockMask m) { return _mm_movemask_epi8(m.v) != 0; }
SVG_SIFT_ALWAYS_INLINE bool all_lanes(BlockMask m) { return _mm_movemask_epi8(m.v) == 0xFFFF; }
// The lanes whose byte is 0x80 or above.
SVG_SIFT_ALWAYS_INLINE unsigned high_bit_lanes(ByteBlock b) { return static_cast<unsigned>(_mm_movemask_epi8(b.v)); }

#if defined(SVG_SIFT_VEX_COPIES) && defined(__GNUC__) && !defined(__clang__)
// nibble_classes gives each lane a class byte, low[b & 15] & high[b >> 4]:
// eight classes, each a set of low nibbles under a set of high nibbles. It is
// written as GCC's generic shuffle, which becomes one pshufb per table inside
// a function built for SSSE3 or later (SVG_SIFT_VEX_TARGET) and slow code
// elsewhere: call it only there.
#define SVG_SIFT_NIBBLE_CLASSES 1
SVG_SIFT_ALWAYS_INLINE ByteBlock nibble_classes(ByteBlock block, ByteBlock low, ByteBlock high) {
  typedef unsigned char Bytes [[gnu::vector_size(16)]];
  const auto b = reinterpret_cast<Bytes>(block.v);
  const Bytes classes = __builtin_shuffle(reinterpret_cast<Bytes>(low.v), b & 15) &
                        __builtin_shuffle(reinterpret_cast<Bytes>(high.v), b >> 4);
  return {reinterpret_cast<__m128i>(classes)};
}
#endif

#elif defined(SVG_SIFT_BLOCK_NEON)

struct ByteBlock {
  uint8x16_t v;
};
struct BlockMask {
  uint8x16_t v = vdupq_n_u8(0);
};

SVG_SIFT_ALWAYS_INLINE ByteBlock load_block(const char* p) { return {vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))}; }
SVG_SIFT_ALWAYS_INLINE void store_block(char* to, ByteBlock b) { vst1q_u8(reinterpret_cast<std::uint8_t*>(to), b.v); }
SVG_SIFT_ALWAYS_INLINE ByteBlock block_from_low_word(std::uint64_t low) {
  return {vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low), vcreate_u64(0)))};
}
SVG_SIFT_ALWAYS_INLINE ByteBlock splat(std::uint8_t c) { return {vdupq_n_u8(c)}; }

SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, ByteBlock b) { return {vorrq_u8(a.v, b.v)}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, std::uint8_t c) { return {vorrq_u8(a.v, vdupq_n_u8(c))}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock operator-(ByteBlock a, std::uint8_t c) { return {vsubq_u8(a.v, vdupq_n_u8(c))}; }
SVG_SIFT_ALWAYS_INLINE ByteBlock max_lanes(ByteBlock a, ByteBlock b) { return {vmaxq_u8(a.v, b.v)}; }

SVG_SIFT_ALWAYS_INLINE BlockMask operator==(ByteBlock a, std::uint8_t c) { return {vceqq_u8(a.v, vdupq_n_u8(c))}; }
SVG_SIFT_ALWAYS_INLINE BlockMask operator<(ByteBlock a, std::uint8_t c) { return {vcltq_u8(a.v, vdupq_n_u8(c))}; }
SVG_SIFT_ALWAYS_INLINE BlockMask operator>=(ByteBlock a, std::uint8_t c) { return {vcgeq_u8(a.v, vdupq_n_u8(c))}; }
SVG_SIFT_ALWAYS_INLINE BlockMask below_or_high(ByteBlock a, std::uint8_t c) {
  return {vcltq_s8(vreinterpretq_s8_u8(a.v), vdupq_n_s8(static_cast<std::int8_t>(c)))};
}
SVG_SIFT_ALWAYS_INLINE BlockMask above_and_low(ByteBlock a, std::uint8_t c) {
  return {vcgtq_s8(vreinterpretq_s8_u8(a.v), vdupq_n_s8(static_cast<std::int8_t>(c)))};
}

SVG_SIFT_ALWAYS_INLINE BlockMask operator|(BlockMask a, BlockMask b) { return {vorrq_u8(a.v, b.v)}; }
SVG_SIFT_ALWAYS_INLINE BlockMask operator&(BlockMask a, BlockMask b) { return {vandq_u8(a.v, b.v)}; }
SVG_SIFT_ALWAYS_INLINE BlockMask and_not(BlockMask a, BlockMask b) { return {vbicq_u8(a.v, b.v)}; }

// NEON has no movemask: each lane keeps its own bit of a byte and the two
// halves are summed across.
SVG_SIFT_ALWAYS_INLINE unsigned lane_bits(BlockMask m) {
  static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(m.v, vld1q_u8(kWeights));
  return static_cast<unsigned>(vaddv_u8(vget_low_u8(bits))) | (static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8);
}
SVG_SIFT_ALWAYS_INLINE bool any_lane(BlockMask m) { return vmaxvq_u8(m.v) != 0; }
SVG_SIFT_ALWAYS_INLINE bool all_lanes(BlockMask m) { return vminvq_u8(m.v) == 0xFF; }
SVG_SIFT_ALWAYS_INLINE unsigned high_bit_lanes(ByteBlock b) {
  return lane_bits({vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(b.v), 7))});
}

#else

struct ByteBlock {
  std::uint8_t v[kBlockSize];
};
struct BlockMask {
  std::uint8_t v[kBlockSize] = {};
};

SVG_SIFT_ALWAYS_INLINE ByteBlock load_block(const char* p) {
  ByteBlock b;
  std::memcpy(b.v, p, kBlockSize);
  return b;
}
SVG_SIFT_ALWAYS_INLINE void store_block(char* to, ByteBlock b) { std::memcpy(to, b.v, kBlockSize); }
SVG_SIFT_ALWAYS_INLINE ByteBlock block_from_low_word(std::uint64_t low) {
  ByteBlock b{};
  for (unsigned i = 0; i < 8; ++i) b.v[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return b;
}
SVG_SIFT_ALWAYS_INLINE ByteBlock splat(std::uint8_t c) {
  ByteBlock b;
  std::memset(b.v, c, kBlockSize);
  return b;
}

namespace block_detail {
template <typename Out, typename In, typename F>
Out lanewise(const In& a, F f) {
  Out r;
  for (unsigned i = 0; i < kBlockSize; ++i) r.v[i] = static_cast<std::uint8_t>(f(a.v[i], i));
  return r;
}
inline std::uint8_t lane(bool b) { return b ? 0xFF : 0x00; }
}  // namespace block_detail

SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, ByteBlock b) {
  return block_detail::lanewise<ByteBlock>(a, [&](std::uint8_t x, unsigned i) { return x | b.v[i]; });
}
SVG_SIFT_ALWAYS_INLINE ByteBlock operator|(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<ByteBlock>(a, [c](std::uint8_t x, unsigned) { return x | c; });
}
SVG_SIFT_ALWAYS_INLINE ByteBlock operator-(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<ByteBlock>(a, [c](std::uint8_t x, unsigned) { return x - c; });
}
SVG_SIFT_ALWAYS_INLINE ByteBlock max_lanes(ByteBlock a, ByteBlock b) {
  return block_detail::lanewise<ByteBlock>(a, [&](std::uint8_t x, unsigned i) { return x > b.v[i] ? x : b.v[i]; });
}

SVG_SIFT_ALWAYS_INLINE BlockMask operator==(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<BlockMask>(a, [c](std::uint8_t x, unsigned) { return block_detail::lane(x == c); });
}
SVG_SIFT_ALWAYS_INLINE BlockMask operator<(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<BlockMask>(a, [c](std::uint8_t x, unsigned) { return block_detail::lane(x < c); });
}
SVG_SIFT_ALWAYS_INLINE BlockMask operator>=(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<BlockMask>(a, [c](std::uint8_t x, unsigned) { return block_detail::lane(x >= c); });
}
SVG_SIFT_ALWAYS_INLINE BlockMask below_or_high(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<BlockMask>(a, [c](std::uint8_t x, unsigned) { return block_detail::lane(x < c || x >= 0x80); });
}
SVG_SIFT_ALWAYS_INLINE BlockMask above_and_low(ByteBlock a, std::uint8_t c) {
  return block_detail::lanewise<BlockMask>(a, [c](std::uint8_t x, unsigned) { return block_detail::lane(x > c && x < 0x80); });
}

SVG_SIFT_ALWAYS_INLINE BlockMask operator|(BlockMask a, BlockMask b) {
  return block_detail::lanewise<BlockMask>(a, [&](std::uint8_t x, unsigned i) { return x | b.v[i]; });
}
SVG_SIFT_ALWAYS_INLINE BlockMask operator&(BlockMask a, BlockMask b) {
  return block_detail::lanewise<BlockMask>(a, [&](std::uint8_t x, unsigned i) { return x & b.v[i]; });
}
SVG_SIFT_ALWAYS_INLINE BlockMask and_not(BlockMask a, BlockMask b) {
  return block_detail::lanewise<BlockMask>(a, [&](std::uint8_t x, unsigned i) { return x & ~b.v[i]; });
}

SVG_SIFT_ALWAYS_INLINE unsigned lane_bits(BlockMask m) {
  unsigned bits = 0;
  for (unsigned i = 0; i < kBlockSize; ++i) bits |= (m.v[i] >> 7u) << i;
  return bits;
}
SVG_SIFT_ALWAYS_INLINE bool any_lane(BlockMask m) { return lane_bits(m) != 0; }
SVG_SIFT_ALWAYS_INLINE bool all_lanes(BlockMask m) { return lane_bits(m) == 0xFFFFu; }
SVG_SIFT_ALWAYS_INLINE unsigned high_bit_lanes(ByteBlock b) {
  unsigned bits = 0;
  for (unsigned i = 0; i < kBlockSize; ++i) bits |= (b.v[i] >> 7u) << i;
  return bits;
}

#endif

SVG_SIFT_ALWAYS_INLINE BlockMask& operator|=(BlockMask& a, BlockMask b) { return a = a | b; }

// The first lane set in `lanes`, which must not be zero: without the test
// for zero that std::countr_zero adds.
SVG_SIFT_ALWAYS_INLINE unsigned first_lane(unsigned lanes) {
#if defined(_MSC_VER) && !defined(__clang__)
  return static_cast<unsigned>(std::countr_zero(lanes));
#else
  return static_cast<unsigned>(__builtin_ctz(lanes));
#endif
}

// The lanes a scan may pass over, for a scan whose stops are cheaper to find
// by their complement: pass_blocks takes a function answering either a
// BlockMask of the marked lanes or PassedLanes of the others.
struct PassedLanes {
  BlockMask passed;
};
SVG_SIFT_ALWAYS_INLINE unsigned marked_bits(BlockMask marked) { return lane_bits(marked); }
SVG_SIFT_ALWAYS_INLINE unsigned marked_bits(PassedLanes lanes) { return lane_bits(lanes.passed) ^ 0xFFFFu; }
SVG_SIFT_ALWAYS_INLINE bool any_marked(BlockMask a, BlockMask b) { return any_lane(a | b); }
SVG_SIFT_ALWAYS_INLINE bool any_marked(PassedLanes a, PassedLanes b) { return !all_lanes(a.passed & b.passed); }

// pass_blocks moves `p` over whole blocks, up to `end`, in which `marks` (a function of a
// ByteBlock answering a BlockMask or PassedLanes) marks no lane. Answers the marked lanes of
// the block then at p, which is left in `block`, or 0 once fewer than 16
// bytes are left.
// After the first block, two are tested per step while two are left, with one
// lane_bits for both (peer_throughput, one corpus pass: 1.9% fewer
// instructions for the reader alone, 0.9% for the filter).
// pass_blocks_from_whole is the same for a caller that has found at least 16
// bytes left at p, and skips the test.
template <typename Marks>
SVG_SIFT_ALWAYS_INLINE unsigned pass_blocks_from_whole(const char*& p, const char* end, ByteBlock& block, Marks marks) {
  block = load_block(p);
  if (const unsigned lanes = marked_bits(marks(block))) return lanes;
  p += 16;
  if (end - p >= 32) {
    // The last place where two whole blocks start: one comparison per step.
    const char* const last_pair = end - 32;
    do {
      const ByteBlock first = load_block(p);
      const ByteBlock second = load_block(p + 16);
      const auto first_marks = marks(first);
      if (any_marked(first_marks, marks(second))) {
        if (const unsigned lanes = marked_bits(first_marks)) {
          block = first;
          return lanes;
        }
        p += 16;
        block = second;
        return marked_bits(marks(second));
      }
      p += 32;
    } while (p <= last_pair);
  }
  if (end - p < 16) return 0;
  block = load_block(p);
  if (const unsigned lanes = marked_bits(marks(block))) return lanes;
  p += 16;
  return 0;
}

template <typename Marks>
SVG_SIFT_ALWAYS_INLINE unsigned pass_blocks(const char*& p, const char* end, ByteBlock& block, Marks marks) {
  if (end - p < 16) return 0;
  return pass_blocks_from_whole(p, end, block, marks);
}

// Whether any of the 16 bytes at `p` is one of `Special`.
template <unsigned char... Special>
SVG_SIFT_ALWAYS_INLINE bool block_holds(const char* p) {
  const ByteBlock block = load_block(p);
  return any_lane(((block == Special) | ...));
}

// One bit per lane that holds an ASCII digit, lane 0 in bit 0.
SVG_SIFT_ALWAYS_INLINE unsigned digit_lanes(ByteBlock block) { return lane_bits((block - '0') < 10); }

// One bit per lane that holds one of `Special`, lane 0 in bit 0.
template <unsigned char... Special>
SVG_SIFT_ALWAYS_INLINE unsigned lanes_of(ByteBlock block) {
  return lane_bits(((block == Special) | ...));
}

// Whether `text` holds the byte `C`: a block at a time, the last one
// overlapping the one before, and below a block with two overlapping loads
// of eight or four bytes, so that a short text costs a few operations and no
// call to memchr.
template <unsigned char C>
bool text_holds(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= kBlockSize) {
    for (std::size_t i = 0; i + kBlockSize < n; i += kBlockSize) {
      if (block_holds<C>(p + i)) return true;
    }
    return block_holds<C>(p + n - kBlockSize);
  }
  // A zero byte of word ^ C's pattern is a byte equal to C.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const auto holds = [](std::uint64_t word) {
    const std::uint64_t x = word ^ (kOnes * C);
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  };
  if (n >= 8) return holds(load_le64(p)) || holds(load_le64(p + n - 8));
  if (n >= 4) return holds(std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + n - 4)} << 32));
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) == C) return true;
  }
  return false;
}

}  // namespace svg_sift
