// The block operations against their one-byte-at-a-time meaning, over every
// byte value in every lane, so the SSE2, NEON and scalar paths answer alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/byte_block.hpp"

namespace svg_sift {
namespace {

// Sixteen blocks that together put every byte value into every lane.
std::array<std::array<char, kBlockSize>, 256> all_blocks() {
  // For any one lane, b runs over 0..255, so every byte value lands in that lane exactly once
  // across the 256 blocks. The stride of 17 gives neighbouring lanes different values; block 3
  // holds 3, 20, 37, … and wraps at lane 15 to (3 + 255) & 0xFF = 2.
  std::array<std::array<char, kBlockSize>, 256> blocks{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned lane = 0; lane < kBlockSize; ++lane) blocks[b][lane] = static_cast<char>((b + lane * 17) & 0xFF);
  }
  return blocks;
}

// Builds the reference mask one lane at a time: bit `lane` is set when `holds` is true of that
// byte, which is the form lane_bits is compared against.
template <typename Holds>
unsigned expected_bits(const std::array<char, kBlockSize>& bytes, Holds holds) {
  unsigned bits = 0;
  for (unsigned lane = 0; lane < kBlockSize; ++lane) {
    // The cast makes every test read the byte as unsigned; with a signed char, 0x80 would be -128
    // and the `<` and `>=` references would disagree with the block's unsigned meaning.
    if (holds(static_cast<std::uint8_t>(bytes[lane]))) bits |= 1u << lane;
  }
  return bits;
}

TEST(ByteBlock, ComparisonsMatchTheirBytewiseMeaning) {
  for (const auto& bytes : all_blocks()) {
    const ByteBlock block = load_block(bytes.data());
    // Each block meets each of the 256 constants, so every (lane value, constant) pair is checked.
    for (unsigned c = 0; c < 256; ++c) {
      const auto k = static_cast<std::uint8_t>(c);
      ASSERT_EQ(lane_bits(block == k), expected_bits(bytes, [k](std::uint8_t x) { return x == k; })) << c;
      ASSERT_EQ(lane_bits(block < k), expected_bits(bytes, [k](std::uint8_t x) { return x < k; })) << c;
      ASSERT_EQ(lane_bits(block >= k), expected_bits(bytes, [k](std::uint8_t x) { return x >= k; })) << c;
      // Both references split the range at 0x80 (`x >= 0x80` and `x < 0x80`), so they are checked
      // only with constants below that split.
      if (k < 0x80) {
        ASSERT_EQ(lane_bits(below_or_high(block, k)),
                  expected_bits(bytes, [k](std::uint8_t x) { return x < k || x >= 0x80; }))
            << c;
        ASSERT_EQ(lane_bits(above_and_low(block, k)),
                  expected_bits(bytes, [k](std::uint8_t x) { return x > k && x < 0x80; }))
            << c;
      }
      ASSERT_EQ(any_lane(block == k), expected_bits(bytes, [k](std::uint8_t x) { return x == k; }) != 0) << c;
      // `block >= 0` holds in every lane, so the and_not keeps the lanes not equal to k; all lanes
      // pass exactly when no lane holds k.
      ASSERT_EQ(all_lanes(and_not(block >= 0, block == k)), expected_bits(bytes, [k](std::uint8_t x) { return x == k; }) == 0) << c;
      // Subtracting wraps and OR sets bits, lane by lane.
      ASSERT_EQ(lane_bits((block - k) < 10),
                expected_bits(bytes, [k](std::uint8_t x) { return static_cast<std::uint8_t>(x - k) < 10; }))
          << c;
      // A lane reaches 0xFF after the OR only when x supplies every bit that k lacks; with k =
      // 0xF0, x = 0x0F passes and x = 0x0E does not.
      ASSERT_EQ(lane_bits((block | k) == 0xFF),
                expected_bits(bytes, [k](std::uint8_t x) { return static_cast<std::uint8_t>(x | k) == 0xFF; }))
          << c;
    }
    EXPECT_EQ(high_bit_lanes(block), expected_bits(bytes, [](std::uint8_t x) { return x >= 0x80; }));
    // Three different builds of "is 'a' or 'b'" must agree: OR of two equalities, AND of a range's
    // two ends, and "below 'c' but not below 'a'".
    const unsigned a_or_b = expected_bits(bytes, [](std::uint8_t x) { return x == 'a' || x == 'b'; });
    EXPECT_EQ(lane_bits((block == 'a') | (block == 'b')), a_or_b);
    EXPECT_EQ(lane_bits((block >= 'a') & (block < 'c')), a_or_b);
    EXPECT_EQ(lane_bits(and_not(block < 'c', block < 'a')), a_or_b);
    // A default mask has no lanes set, so |= gathers the two tests into it.
    BlockMask accumulated;
    accumulated |= block == 'a';
    accumulated |= block == 'b';
    EXPECT_EQ(lane_bits(accumulated), a_or_b);
  }
  EXPECT_EQ(lane_bits(BlockMask{}), 0u);
}

// Blocks 3 and 200 differ lane by lane, so in some lanes the first wins and in others the second;
// each stored byte must be the unsigned larger of the two.
TEST(ByteBlock, MaxStoreAndWordBlocks) {
  const auto blocks = all_blocks();
  const ByteBlock a = load_block(blocks[3].data());
  const ByteBlock b = load_block(blocks[200].data());
  char stored[kBlockSize];
  store_block(stored, max_lanes(a, b));
  for (unsigned lane = 0; lane < kBlockSize; ++lane) {
    const auto x = static_cast<std::uint8_t>(blocks[3][lane]);
    const auto y = static_cast<std::uint8_t>(blocks[200][lane]);
    EXPECT_EQ(static_cast<std::uint8_t>(stored[lane]), x > y ? x : y) << lane;
  }
  // A word's first byte in memory goes to lane 0; the high half is zeros.
  const std::string text = "a<b&c>de";
  const ByteBlock word = block_from_low_word(load_le64(text.data()));
  // '<', '&' and '>' sit at bytes 1, 3 and 5 of "a<b&c>de", giving bits 1, 3 and 5.
  EXPECT_EQ(lane_bits((word == '<') | (word == '&') | (word == '>')), 0b101010u);
  // None of the eight text bytes is zero, so only the eight high lanes, which are filled with
  // zeros, match 0.
  EXPECT_EQ(lane_bits(word == 0), 0xFF00u);
  // Only the last byte of the first text is one of the listed characters; the second text holds
  // neither.
  EXPECT_TRUE((block_holds<'&', 'x'>("0123456789abcde&")));
  EXPECT_FALSE((block_holds<'&', 'x'>("0123456789abcdef")));
}

// pass_blocks stops at the block holding the first marked byte, or where
// fewer than 16 bytes are left, for every place of that byte.
// Marks given as the lanes passed over stop it at the same places.
template <typename Marks>
void expect_pass_blocks_stops_at_the_first_marked_block(Marks marks) {
  // k == n puts no marked byte in the text, and n runs past several blocks plus every tail length.
  for (std::size_t n = 0; n <= 100; ++n) {
    for (std::size_t k = 0; k <= n; ++k) {
      std::string text(n, 'a');
      if (k < n) text[k] = 'x';
      // The second mark three bytes on falls in the same block or in the next one, depending on k.
      if (k + 3 < n) text[k + 3] = 'y';
      const char* p = text.data();
      ByteBlock block;
      const unsigned lanes = pass_blocks(p, text.data() + n, block, marks);
      // Only whole blocks are passed; with n = 40, whole = 32 and the last 8 bytes are never
      // loaded.
      const std::size_t whole = n / kBlockSize * kBlockSize;
      if (k < whole) {
        // The stop is the start of the block holding k; with k = 29, at = 16, and k + 3 = 32 lies
        // in the next block, so only bit 13 is expected.
        const std::size_t at = k / kBlockSize * kBlockSize;
        EXPECT_EQ(p, text.data() + at) << n << " " << k;
        unsigned expected = 1u << (k - at);
        if (k + 3 < at + kBlockSize) expected |= 1u << (k + 3 - at);
        EXPECT_EQ(lanes, expected) << n << " " << k;
        EXPECT_EQ(lane_bits(block == 'x'), 1u << (k - at));
      } else {
        // A mark inside the short tail, or no mark at all, runs the pointer to the end of the
        // whole blocks with no lanes reported.
        EXPECT_EQ(p, text.data() + whole) << n << " " << k;
        EXPECT_EQ(lanes, 0u) << n << " " << k;
      }
    }
  }
}

TEST(ByteBlock, PassBlocksStopsAtTheFirstMarkedBlock) {
  expect_pass_blocks_stops_at_the_first_marked_block([](ByteBlock b) { return (b == 'x') | (b == 'y'); });
  // Every byte but 'x' and 'y' is 'a', so the lanes passed over are the exact complement of the
  // first marks, and the stops must not change.
  expect_pass_blocks_stops_at_the_first_marked_block(
      [](ByteBlock b) { return PassedLanes{and_not(b == 'a', b == 'x')}; });
}

TEST(ByteOrder, SwapsAndLoads) {
  // static_assert proves both swaps work at compile time.
  static_assert(byteswap32(0x01020304u) == 0x04030201u);
  static_assert(byteswap64(0x0102030405060708ull) == 0x0807060504030201ull);
  const char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The little-endian loads take the first byte in memory as the least significant one, and the
  // big-endian load takes it as the most significant.
  EXPECT_EQ(load_le32(bytes), 0x04030201u);
  EXPECT_EQ(load_le64(bytes), 0x0807060504030201ull);
  EXPECT_EQ(load_be64(bytes), 0x0102030405060708ull);
  char out[8] = {};
  store_le64(out, 0x0807060504030201ull);
  EXPECT_EQ(std::string(out, 8), std::string(bytes, 8));
  store_le32(out, 0x0A0B0C0Du);
  EXPECT_EQ(std::string(out, 4), "\x0D\x0C\x0B\x0A");
}

}  // namespace
}  // namespace svg_sift
