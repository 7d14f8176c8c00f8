// The shared primitives: UTF-8 over every scalar value and the ill-formed
// sequences of Unicode Table 3-7, ASCII case, the keyed hash and name table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "common/keyed_hash.hpp"
#include "common/name_table.hpp"
#include "common/utf8.hpp"

namespace svg_sift {
namespace {

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    append_utf8(bytes, cp);
    const std::size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), expected) << static_cast<unsigned>(cp);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (cp >= 0x80) ASSERT_EQ(valid_utf8_length(p, p + bytes.size()), expected) << static_cast<unsigned>(cp);
    std::size_t length = 0;
    ASSERT_EQ(decode_valid_utf8(bytes.data(), length), cp);
    ASSERT_EQ(length, expected);
    ASSERT_EQ(count_utf8_chars(bytes + "a" + bytes), 3u);
    ASSERT_EQ(last_utf8_char_length("a" + bytes), expected);
    ASSERT_TRUE(is_valid_utf8("a" + bytes + "b")) << static_cast<unsigned>(cp);
    ASSERT_EQ(decode_utf8_or_replacement("a" + bytes, 1, length), cp);
    ASSERT_EQ(length, expected);
  }
}

TEST(Utf8, IllFormedSequencesHaveNoLength) {
  const std::vector<std::string> ill_formed = {
      "\x80",          "\xBF",     "\xC0\xAF",         "\xC1\xBF",         "\xC2",
      "\xC2\x41",      "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",     "\xED\xBF\xBF",
      "\xEF\xBF",      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\xFF",          "\xF0\x90\x80",
  };
  for (const std::string& s : ill_formed) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    EXPECT_EQ(valid_utf8_length(p, p + s.size()), 0u) << testing::PrintToString(s);
    // Anywhere in a text, the text is refused and the sequence reads as
    // U+FFFD one byte long, so a reader moving on by that length sees every byte.
    EXPECT_FALSE(is_valid_utf8("ab" + s + "cd")) << testing::PrintToString(s);
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8_or_replacement("ab" + s, 2, length), U'\uFFFD') << testing::PrintToString(s);
    EXPECT_EQ(length, 1u) << testing::PrintToString(s);
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Ascii, OnlyAsciiLettersFold) {
  EXPECT_TRUE(equals_ascii_ci("XmL", "xml"));
  EXPECT_FALSE(equals_ascii_ci("xm", "xml"));
  EXPECT_FALSE(equals_ascii_ci("\xC3\x89", "\xC3\xA9"));  // É is not folded
  EXPECT_TRUE(ends_with_ascii_ci("background:URL(", "url("));
  EXPECT_FALSE(ends_with_ascii_ci("rl(", "url("));
  for (int c = 0; c < 256; ++c) {
    const char lower = ascii_lower(static_cast<char>(c));
    EXPECT_EQ(lower, c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c)) << c;
  }
}

// The hash reads exactly the view's bytes (never its neighbours), and every
// byte counts, at every length around the eight-byte loads.
TEST(KeyedHash, ReadsEveryByteOfTheViewAndNoOther) {
  constexpr std::uint64_t kSeed = 0x0123456789ABCDEFull;
  for (std::size_t n = 0; n <= 33; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const std::uint64_t alone = keyed_hash(text, kSeed);
    const std::string framed = std::string(16, 'x') + text + std::string(16, 'y');
    EXPECT_EQ(keyed_hash(std::string_view(framed).substr(16, n), kSeed), alone) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string changed = text;
      changed[i] = static_cast<char>(changed[i] ^ 0x80);
      EXPECT_NE(keyed_hash(changed, kSeed), alone) << n << " " << i;
    }
    if (n > 0) EXPECT_NE(keyed_hash(std::string_view(text).substr(0, n - 1), kSeed), alone) << n;
    EXPECT_NE(keyed_hash(text, kSeed + 1), alone) << n;
  }
}

TEST(NameTable, FindsInsertsAndKeepsIndicesAcrossGrowth) {
  // Short names are their own keys, long ones hashed; some share a prefix.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back(i % 2 == 0 ? "n" + std::to_string(i) : "a-rather-long-name-" + std::to_string(i));
  }
  NameTable<int> table;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto added = table.insert(names[i], table.key_of(names[i]), static_cast<int>(i));
      ASSERT_TRUE(added.inserted);
      ASSERT_EQ(added.value, static_cast<int>(i));
      const auto again = table.insert(names[i], table.key_of(names[i]), -1);
      ASSERT_FALSE(again.inserted);
      ASSERT_EQ(again.value, static_cast<int>(i));
    }
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(table.name_at(i), names[i]);
      ASSERT_EQ(table.at(i), static_cast<int>(i));
      const int* found = table.find(names[i], table.key_of(names[i]));
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(*found, static_cast<int>(i));
    }
    for (const std::string_view absent : {"", "n1", "n", "a-rather-long-name-0", "a-rather-long-name-1x"}) {
      EXPECT_EQ(table.find(absent, table.key_of(absent)), nullptr) << absent;
    }
    // Kept storage the first time, released the second; both start empty.
    table.clear(round == 0 ? SIZE_MAX : 0);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(names[0], table.key_of(names[0])), nullptr);
    if (round == 0) {
      EXPECT_GT(table.storage_bytes(), names.size() * sizeof(int));
    } else {
      EXPECT_EQ(table.storage_bytes(), 0u);
    }
  }
  // Room reserved and never filled is released too.
  table.reserve(100000);
  EXPECT_GT(table.storage_bytes(), 100000u);
  table.clear(0);
  EXPECT_EQ(table.storage_bytes(), 0u);
}

}  // namespace
}  // namespace svg_sift
