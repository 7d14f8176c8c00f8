// Reader decoding: byte-order marks, the encoding label table, switching after
// the declaration, decoding failures, and the Char rules of XML 1.0 and 1.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "reader_test_util.hpp"
#include "xml/decoder.hpp"

namespace svg_sift::xml {
namespace {

using testing::render;

std::string utf16(std::u16string_view text, bool big_endian, bool bom = true) {
  std::string out;
  if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    if (big_endian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  }
  return out;
}

TEST(ReaderDecoding, Utf16) {
  EXPECT_EQ(render(utf16(u"<a>\u00e9\U0001F600</a>", false)),
            "doc(1.0 UTF-16) <a> c\"\xC3\xA9\xF0\x9F\x98\x80\" </a> end");
  EXPECT_EQ(render(utf16(u"<a>x</a>", true)), "doc(1.0 UTF-16) <a> c\"x\" </a> end");
  EXPECT_EQ(render(utf16(u"<?xml version='1.0' encoding='utf-16'?><a/>", false)), "doc(1.0 utf-16) <a> </a> end");
  EXPECT_EQ(render(utf16(u"<?xml version='1.0' encoding='UTF16'?><a/>", true)), "doc(1.0 UTF16) <a> </a> end");
  // A UTF-16 byte-order mark with any other declared encoding fails.
  EXPECT_EQ(render(utf16(u"<?xml version='1.0' encoding='UTF-8'?><a/>", false)), "ERROR");
  EXPECT_EQ(render(utf16(u"<?xml version='1.0' encoding='latin1'?><a/>", false)), "ERROR");
  // Unpaired surrogates and a cut code unit fail where they are met.
  EXPECT_EQ(render(utf16(u"<a>x\xD800y</a>", false)), "doc(1.0 UTF-16) <a> ERROR");
  EXPECT_EQ(render(utf16(u"<a>x\xDC00</a>", true)), "doc(1.0 UTF-16) <a> ERROR");
  EXPECT_EQ(render(utf16(u"<a/>", false) + "\x20"), "doc(1.0 UTF-16) <a> </a> ERROR");
  EXPECT_EQ(render(utf16(u"<a/>\xD83D", false)), "doc(1.0 UTF-16) <a> </a> ERROR");
  // UTF-16 without a byte-order mark is read as UTF-8 and fails on its NUL bytes.
  EXPECT_EQ(render(utf16(u"<a/>", false, false)), "doc(1.0 UTF-8) ERROR");
  EXPECT_EQ(render("\xFF\xFE"), "ERROR");
}

TEST(ReaderDecoding, LabelsAndSwitching) {
  struct Case {
    std::string input;
    const char* events;
  };
  const std::vector<Case> cases = {
      {"<?xml version='1.0' encoding='UTF-8'?><a/>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<?xml version='1.0' encoding='Utf8'?><a/>", "doc(1.0 Utf8) <a> </a> end"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>", "doc(1.0 utf-8) <a> c\"\xC3\xA9\" </a> end"},
      {"\xEF\xBB\xBF<a/>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9\xFF</a>", "doc(1.0 ISO-8859-1) <a> c\"\xC3\xA9\xC3\xBF\" </a> end"},
      {"<?xml version='1.0' encoding='LATIN1'?><a b='\xE0'>\x80</a>", "doc(1.0 LATIN1) <a b=\"\xC3\xA0\"> c\"\xC2\x80\" </a> end"},
      {"<?xml version='1.0' encoding='latin1'?><\xE9/>", "doc(1.0 latin1) <\xC3\xA9> </\xC3\xA9> end"},
      {"<?xml version='1.0' encoding='us-ascii'?><a>x</a>", "doc(1.0 us-ascii) <a> c\"x\" </a> end"},
      {"<?xml version='1.0' encoding='ASCII'?><a>x\xC3\xA9</a>", "doc(1.0 ASCII) <a> ERROR"},
      {"<?xml version='1.0' encoding='utf'?><a/>", "ERROR"},
      {"<?xml version='1.0' encoding='ISO-8859-15'?><a/>", "ERROR"},
      {"<?xml version='1.0' encoding='iso-8859-2'?><a/>", "ERROR"},
      {"<?xml version='1.0' encoding='windows-1252'?><a/>", "ERROR"},
      {"<?xml version='1.0' encoding='UTF-16'?><a/>", "ERROR"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?><a/>", "ERROR"},
      {"<?xml version='1.0' encoding=''?><a/>", "ERROR"},
      // Undecodable UTF-8 fails where it is met; events before it are delivered.
      {"<a>\xC0\x80</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xED\xA0\x80</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xF4\x90\x80\x80</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xF5</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\x80</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a/>\xE2\x82", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"\xC3", "ERROR"},
      {"<a>\xF0\x9F\x98\x80</a>", "doc(1.0 UTF-8) <a> c\"\xF0\x9F\x98\x80\" </a> end"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.input), c.events) << c.input;
}

TEST(ReaderDecoding, CharProductions) {
  struct Case {
    std::string input;
    const char* events;
  };
  const std::vector<Case> cases = {
      {"<a>\xEF\xBF\xBE</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xEF\xBF\xBF</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xEF\xBF\xBD</a>", "doc(1.0 UTF-8) <a> c\"\xEF\xBF\xBD\" </a> end"},
      {"<a b='\xEF\xBF\xBE'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a><!--\xEF\xBF\xBF--></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {std::string("<a>\x00</a>", 8), "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\x01</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a><!--\x01--></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\x7F\xC2\x80</a>", "doc(1.0 UTF-8) <a> c\"\x7F\xC2\x80\" </a> end"},
      // XML 1.1: restricted characters fail in text and attribute values only.
      {"<?xml version='1.1'?><a>\x01</a>", "doc(1.1 UTF-8) <a> ERROR"},
      {"<?xml version='1.1'?><a>\x7F</a>", "doc(1.1 UTF-8) <a> ERROR"},
      {"<?xml version='1.1'?><a>\xC2\x84</a>", "doc(1.1 UTF-8) <a> ERROR"},
      {"<?xml version='1.1'?><a b='\xC2\x9F'/>", "doc(1.1 UTF-8) ERROR"},
      {"<?xml version='1.1'?><a>\xC2\x85\xC2\xA0</a>", "doc(1.1 UTF-8) <a> c\"\xC2\x85\xC2\xA0\" </a> end"},
      {"<?xml version='1.1'?><a><!--\x01\x7F--><![CDATA[\x02\xC2\x80]]></a>",
       "doc(1.1 UTF-8) <a> c\"\x02\xC2\x80\" </a> end"},
      {"<?xml version='1.1'?><a><![CDATA[\x00]]></a>", "doc(1.1 UTF-8) <a> ERROR"},
      {"<?xml version='1.1'?><!DOCTYPE a [<!ENTITY e '&#1;'>]><a>&e;</a>", "doc(1.1 UTF-8) <a> c\"\x01\" </a> end"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.input), c.events) << c.input;
}

// UTF-8 is validated in blocks over ASCII runs: a sequence, good or bad, must
// be judged the same at every offset from a block's start, with short and
// long ASCII tails, and characters counted right. Each input is copied into
// an exact-size buffer so that the address sanitizer sees any over-read.
TEST(ReaderDecoding, Utf8ValidationAtEveryOffset) {
  struct Sequence {
    std::string bytes;
    bool valid;
  };
  const std::vector<Sequence> sequences = {
      {"\xC3\xA9", true},         {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true}, {"\xEF\xBF\xBF", true},
      {"\xC0\x80", false},        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xF5", false},
      {"\x80", false},             {"\xE2\x82", false},     {"\xC3", false},
  };
  for (const Sequence& s : sequences) {
    for (std::size_t before = 0; before <= 160; ++before) {
      for (std::size_t after : {0u, 1u, 5u, 14u, 15u, 16u, 17u, 70u, 140u}) {
        const std::string text = std::string(before, 'a') + s.bytes + std::string(after, 'b');
        const std::vector<char> exact(text.begin(), text.end());
        const Decoded d = validate_utf8(std::string_view(exact.data(), exact.size()));
        const std::string where = ::testing::PrintToString(s.bytes) + " after " + std::to_string(before) +
                                  " before " + std::to_string(after);
        if (s.valid) {
          EXPECT_FALSE(d.failed) << where;
          EXPECT_EQ(d.text.size(), text.size()) << where;
          EXPECT_EQ(d.chars, before + 1 + after) << where;
        } else {
          EXPECT_TRUE(d.failed) << where;
          EXPECT_EQ(d.text.size(), before) << where;
          EXPECT_EQ(d.chars, before) << where;
        }
      }
    }
  }
}

// validate_utf8 judges ASCII a block or a span at a time; the oracle is the
// plain walk a character at a time. They must agree on generated inputs
// (ASCII runs of every length around the block and span sizes, with good and
// bad sequences near their ends), the conformance suite and the corpus.
Decoded validate_one_at_a_time(std::string_view input) {
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const auto* const end = p + input.size();
  std::size_t offset = 0;
  std::size_t chars = 0;
  while (offset < input.size()) {
    const std::size_t n = p[offset] < 0x80 ? 1 : valid_utf8_length(p + offset, end);
    if (n == 0) return {input.substr(0, offset), true, chars};
    offset += n;
    ++chars;
  }
  return {input, false, chars};
}

::testing::AssertionResult agrees_with_one_at_a_time(const std::string& text) {
  // An exact-size copy, so that the address sanitizer sees any over-read.
  const std::vector<char> exact(text.begin(), text.end());
  const std::string_view input(exact.data(), exact.size());
  const Decoded fast = validate_utf8(input);
  const Decoded plain = validate_one_at_a_time(input);
  if (fast.text.data() == plain.text.data() && fast.text.size() == plain.text.size() &&
      fast.failed == plain.failed && fast.chars == plain.chars) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ::testing::PrintToString(text) << ": " << fast.text.size() << "/"
                                       << fast.failed << "/" << fast.chars << " against " << plain.text.size()
                                       << "/" << plain.failed << "/" << plain.chars;
}

TEST(ReaderDecoding, Utf8ValidationAgreesWithOneCharacterAtATime) {
  const std::vector<std::string> pieces = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\x80",
                                           "\x80",     "\xC3",         "\xF4\x90\x80\x80", ""};
  // One piece among ASCII at every place near the end of inputs around a
  // span's length, and two pieces apart, so that a span judged at the end
  // overlaps a sequence already read.
  for (std::size_t size : {15u, 16u, 17u, 127u, 128u, 129u, 200u, 255u, 256u, 257u}) {
    for (const std::string& a : pieces) {
      for (std::size_t at = 0; at <= size; at += (at + 20 < size && at > 10 ? 7 : 1)) {
        std::string text = std::string(at, 'a') + a + std::string(size - at, 'b');
        EXPECT_TRUE(agrees_with_one_at_a_time(text));
        for (const std::string& b : pieces) {
          EXPECT_TRUE(agrees_with_one_at_a_time(text + std::string(at % 40, 'c') + b));
        }
      }
    }
  }
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = random() % 700;
    while (text.size() < length) {
      const unsigned roll = random() % 100;
      if (roll < 3) {
        text += pieces[random() % pieces.size()];
      } else {
        text += static_cast<char>('a' + random() % 26);
      }
    }
    EXPECT_TRUE(agrees_with_one_at_a_time(text));
  }
}

TEST(ReaderDecoding, Utf8ValidationAgreesOnTheSuiteAndTheCorpus) {
  std::vector<std::filesystem::path> roots = {std::string(SVG_SIFT_TEST_DATA) + "/xmlconf"};
  if (std::filesystem::is_directory(SVG_SIFT_SHARED_CORPUS)) roots.emplace_back(SVG_SIFT_SHARED_CORPUS);
  std::size_t files = 0;
  for (const auto& root : roots) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      EXPECT_TRUE(agrees_with_one_at_a_time(s.str())) << entry.path();
      ++files;
    }
  }
  EXPECT_GT(files, 1000u);
}

}  // namespace
}  // namespace svg_sift::xml
